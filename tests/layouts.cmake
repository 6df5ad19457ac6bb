# The public layout table, LFE filter and mixer of <sorvex/speaker_layouts.h>, on their own.
sorvex_add_test(speaker_layouts_test SOURCES speaker_layouts_test.cpp)
target_include_directories(speaker_layouts_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
