# Shared by the mingw-w64 toolchain files: every test program runs under the Wine loader named by
# SORVEX_WINE_LOADER, with a fresh prefix inside the build tree and Wine's own logging off.
set(SORVEX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${SORVEX_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    ${SORVEX_WINE_LOADER})
