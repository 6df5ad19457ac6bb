# The public layout table of <sorvex/speaker_layouts.h>, and the upmixer's LFE filter and mixer
# (header only), on their own.
sorvex_add_test(speaker_layouts_test SOURCES speaker_layouts_test.cpp)
target_include_directories(speaker_layouts_test PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
