# Benchmark of the upmix plugin's run() in host blocks of several sizes.
sorvex_add_bench(plugin_bench SOURCES plugin_bench.cpp LIBS sorvex_upmix_plugin)
