// HxSorvex.dll's version resource, as Explorer and installers read it: the project's version in
// the fixed part and the strings, with the library's description and file name.
#include "platform/platform.h"
#include "tests/support/windows_checks.h"
#include "tests/support/wine_programs.h"

#include <gtest/gtest.h>

TEST(WindowsVersion, ResourceCarriesTheProjectVersion)
{
    sorvex::test::ExpectProjectVersion(sorvex::test::DosPath(SORVEX_LIBRARY), SORVEX_VERSION_TEXT);
}
