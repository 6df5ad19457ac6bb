# Benchmark of the upmix plugin's run() in host blocks of several sizes.
if(NOT TARGET sorvex_upmix_plugin)
    return() # no plugins in this build (Windows)
endif()
sorvex_add_bench(plugin_bench SOURCES plugin_bench.cpp LIBS sorvex_upmix_plugin)
