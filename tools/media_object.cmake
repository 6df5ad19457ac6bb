# Generator of the media object's golden streams (tests/data/media_object_golden.txt). Rerun by
# hand after a change meant to change the delivered bytes:
#   gen_media_object_golden tests/data/media_object_golden.txt
add_executable(gen_media_object_golden ${CMAKE_CURRENT_LIST_DIR}/gen_media_object_golden.cpp)
target_link_libraries(gen_media_object_golden PRIVATE sorvex_media_object sorvex_warnings)
target_include_directories(gen_media_object_golden PRIVATE ${PROJECT_SOURCE_DIR})
