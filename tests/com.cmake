sorvex_add_test(media_object_frame_test SOURCES media_object_frame_test.cpp
    LIBS sorvex_media_object_frame sorvex_platform)
# The test file includes tests/support/ by its path from the root.
target_include_directories(media_object_frame_test PRIVATE ${PROJECT_SOURCE_DIR})

if(SORVEX_FUZZ)
    add_subdirectory(fuzz)
endif()
