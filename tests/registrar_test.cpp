// The registrar and the class's registration over a registry held in memory: the keys the
// library's own script writes and removes, the script syntax and its refusals, and the order of
// DllRegisterServer and DllUnregisterServer.
#include "com/registrar.h"
#include "com/registration.h"
#include "tests/support/class_registration.h"
#include "tests/support/memory_registry.h"

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using sorvex::test::ClassListing;
using sorvex::test::CMemoryRegistry;
using sorvex::test::kRegistryDenied;

using sorvex::test::kClassKey;

// The script the library carries as its resource.
std::string ClassScript()
{
    // Read in binary so that the line ends reach the registrar as they are stored. If the path
    // cannot be opened, the script is empty, which the registrar accepts as valid, so the failure
    // is reported here.
    std::ifstream in(SORVEX_REGISTRATION_SCRIPT, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << SORVEX_REGISTRATION_SCRIPT;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the real class script through the same entry the library's registration uses, with a
// registry in memory. The size is passed on its own, so the script needs no terminating zero.
HRESULT RunClass(CMemoryRegistry& registry, RegistrarMode mode, const wchar_t* modulePath)
{
    const std::string script = ClassScript();
    return RunClassScript(script.data(), static_cast<uint32_t>(script.size()), modulePath, mode,
                          registry);
}

// For scripts written in the tests. Two replacements are on offer, %Module% and %Other%; any
// further name between percent signs is unknown and makes the script invalid.
HRESULT RunScript(CMemoryRegistry& registry, const std::string& script,
                  RegistrarMode mode = RegistrarMode::Register)
{
    const RegistrarReplacement replacements[] = {{L"Module", L"C:\\lib\\HxSorvex.dll"},
                                                 {L"Other", L"x"}};
    // The 2 is the length of the array above and has to change with it.
    return RunRegistrarScript(script.data(), static_cast<uint32_t>(script.size()), replacements, 2,
                              mode, registry);
}

// Another class's keys under CLSID, which neither registering nor removing may touch.
void AddNeighbour(CMemoryRegistry& registry)
{
    // ASSERT in a helper leaves only the helper, so a test carries on after a failure here, though
    // it is marked as failed.
    ASSERT_EQ(registry.CreateKey(L"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32"),
              S_OK);
    // The empty name stands for the key's default value, which a listing shows as @.
    ASSERT_EQ(registry.SetStringValue(L"CLSID\\{00000000-1111-2222-3333-444444444444}", L"",
                                      L"Neighbour"),
              S_OK);
}

// A root holding `depth` keys, each inside the one before.
std::string Nested(int depth)
{
    // Nested(1) is "HKCR { K { } }": one brace pair for the root and one for each key. The root
    // counts toward the nesting limit, so 31 keys make 32 levels.
    std::string script = "HKCR { ";
    for (int i = 0; i < depth; ++i) {
        script += "K { ";
    }
    for (int i = 0; i < depth; ++i) {
        script += "} ";
    }
    return script + "}";
}

} // namespace

TEST(ClassRegistration, WritesExactlyTheClassKeys)
{
    // Each path is written as it stands: apostrophes are quoted for the script and come out
    // single; a percent sign in the path is not read as a replacement.
    for (const wchar_t* path :
         {L"C:\\Program Files\\Halcyte\\HxSorvex.dll", L"C:\\Users\\o'brien\\it''s\\HxSorvex.dll",
          L"C:\\100%\\a%b.dll", L"'", L""}) {
        // Narrowing character by character is enough for the trace, as the paths are plain ASCII.
        SCOPED_TRACE(std::string(path, path + std::wcslen(path)));
        CMemoryRegistry registry;
        ASSERT_EQ(RunClass(registry, RegistrarMode::Register, path), S_OK);
        // The whole listing is compared, so an extra key or value fails as well as a missing one.
        // The path with two apostrophes in a row must keep both, and the empty path must still
        // give its value.
        EXPECT_EQ(registry.Listing(), ClassListing(path));
    }
}

TEST(ClassRegistration, RegisteringAgainReplacesTheClassKeyOnly)
{
    CMemoryRegistry registry;
    AddNeighbour(registry);
    std::vector<std::wstring> expected = ClassListing(L"C:\\new\\HxSorvex.dll");
    {
        // A second registry that has seen just one registration shows the wanted end state,
        // neighbour included. What is expected of registering over an old state is that no trace
        // of that state is left.
        CMemoryRegistry reference;
        AddNeighbour(reference);
        ASSERT_EQ(RunClass(reference, RegistrarMode::Register, L"C:\\new\\HxSorvex.dll"), S_OK);
        expected = reference.Listing();
    }
    ASSERT_EQ(RunClass(registry, RegistrarMode::Register, L"C:\\old\\HxSorvex.dll"), S_OK);
    // Leftovers of an older version: ForceRemove clears what the script no longer names.
    const std::wstring key = kClassKey;
    ASSERT_EQ(registry.CreateKey((key + L"\\Implemented Categories\\{stale}").c_str()), S_OK);
    ASSERT_EQ(registry.SetStringValue((key + L"\\InprocServer32").c_str(), L"Stale", L"1"), S_OK);

    ASSERT_EQ(RunClass(registry, RegistrarMode::Register, L"C:\\new\\HxSorvex.dll"), S_OK);
    // This covers three things at once: the stale key and value are gone, the module path is the
    // new one, and the neighbour under the same parent is still there.
    EXPECT_EQ(registry.Listing(), expected);
}

TEST(ClassRegistration, RemovingLeavesClsidAndOtherClasses)
{
    CMemoryRegistry registry;
    AddNeighbour(registry);
    // Taken with the neighbour in place, so CLSID is part of it and must outlive the removal of
    // our class below it.
    const std::vector<std::wstring> before = registry.Listing();
    ASSERT_EQ(RunClass(registry, RegistrarMode::Register, L"C:\\o'k\\HxSorvex.dll"), S_OK);
    // Keys below the ones the script names go with them.
    ASSERT_EQ(registry.CreateKey(L"DMO.HxSorvex\\Extra"), S_OK);

    ASSERT_EQ(RunClass(registry, RegistrarMode::Unregister, L"C:\\o'k\\HxSorvex.dll"), S_OK);
    EXPECT_EQ(registry.Listing(), before);
    EXPECT_TRUE(registry.HasKey(L"CLSID"));

    // Removing again finds nothing to remove and is no failure.
    EXPECT_EQ(RunClass(registry, RegistrarMode::Unregister, L"C:\\o'k\\HxSorvex.dll"), S_OK);
    EXPECT_EQ(registry.Listing(), before);

    CMemoryRegistry empty;
    EXPECT_EQ(RunClass(empty, RegistrarMode::Unregister, L"x"), S_OK);
    EXPECT_TRUE(empty.Listing().empty()) << "removing creates nothing, not even CLSID";
}

TEST(Registrar, ReadsTheWholeSyntax)
{
    // Nesting as deep as a script may go: the root and 31 keys.
    {
        CMemoryRegistry registry;
        ASSERT_EQ(RunScript(registry, Nested(31)), S_OK);
        // Thirty-one keys inside one another, joined by backslashes; the loop starts at 1 because
        // the first K is already there. Nested(32), one level more, is among the refused scripts.
        std::wstring deepest = L"K";
        for (int i = 1; i < 31; ++i) {
            deepest += L"\\K";
        }
        EXPECT_TRUE(registry.HasKey(deepest));
    }
    struct Case {
        const char* what;
        const char* script;
        // A line is either a key, a key with @ for its default value, or a key with a value name,
        // followed by the data. The root does not appear in the path.
        std::vector<std::wstring> listing;
    };
    // In s '''' the outer apostrophes are the quotes and the inner pair is one apostrophe of data.
    // In 100%% the pair is one percent sign and opens no replacement name.
    const Case cases[] = {
        {"quoted names, doubled apostrophes, lines without spaces around braces",
         "HKCR\n{\n'a key' = s 'it''s'\n{\nval 'the name' = s ''''\n}\n}\n",
         {L"a key", L"a key @ = it's", L"a key the name = '"}},
        {"keywords and replacement names in any case",
         "hkey_classes_root { noremove K { forceremove L = S '%module%' { VAL v = s '%OTHER%' } } "
         "}",
         {L"K", L"K\\L", L"K\\L @ = C:\\lib\\HxSorvex.dll", L"K\\L v = x"}},
        {"%% is one percent sign, inside and outside strings",
         "HKCR { P%%Q = s '100%%' }",
         {L"P%Q", L"P%Q @ = 100%"}},
        {"a key without value or braces, and two roots",
         "HKCR { A } HKCR { B { C } }",
         {L"A", L"B", L"B\\C"}},
        {"tabs and CR LF line ends", "HKCR\r\n{\r\n\tA\t=\ts\t'x'\r\n}\r\n", {L"A", L"A @ = x"}},
        {"an empty script", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryRegistry registry;
        ASSERT_EQ(RunScript(registry, c.script), S_OK);
        std::vector<std::wstring> expected = c.listing;
        // The cases name their entries in script order where that reads better; the listing comes
        // sorted.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(registry.Listing(), expected);
    }
}

TEST(Registrar, RefusesAMalformedScriptBeforeWritingAnything)
{
    struct Case {
        const char* what;
        // A std::string because one script holds a zero byte. Built with its length of 12, it
        // keeps the byte, where a plain C string would end after the A.
        std::string script;
    };
    const Case cases[] = {
        {"unterminated string", "HKCR { A = s 'x }"},
        {"unclosed brace", "HKCR { A = s 'x' { B }"},
        {"stray closing brace", "HKCR { A } }"},
        {"unknown replacement", "HKCR { A = s '%NOPE%' }"},
        {"percent sign without its partner", "HKCR { A = s '50%' }"},
        {"a root the registrar does not reach", "HKLM { Software }"},
        {"a key outside any root", "A = s 'x'"},
        {"data that is not a string", "HKCR { A = d '5' }"},
        {"data that is not quoted", "HKCR { A = s x }"},
        {"an assignment without data", "HKCR { A = }"},
        {"a value at the root", "HKCR { val A = s 'x' }"},
        {"a value without a name", "HKCR { A { val = s 'x' } }"},
        {"a marking without a key", "HKCR { NoRemove }"},
        {"an empty quoted name", "HKCR { '' = s 'x' }"},
        {"an apostrophe inside a bare word", "HKCR { it's = s 'x' }"},
        {"text run on after a string", "HKCR { A = s 'x'y }"},
        {"a backslash inside a name", "HKCR { A\\B }"},
        {"a zero byte", std::string("HKCR { A\0B }", 12)},
        {"nesting one key deeper than a script may go", Nested(32)},
        {"a name longer than any path", "HKCR { " + std::string(2000, 'k') + " }"},
        // The check of the whole script comes first: the good key before the fault is not
        // written either.
        {"a fault after good keys", "HKCR { Good = s 'x' } HKCR { Bad = s 'y }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing checks the whole script first too; a fault found halfway would otherwise leave
        // the class partly removed.
        for (RegistrarMode mode : {RegistrarMode::Register, RegistrarMode::Unregister}) {
            CMemoryRegistry registry;
            EXPECT_EQ(RunScript(registry, c.script, mode), E_INVALIDARG);
            // The count includes changes that were tried and failed, so 0 means the registry was
            // not asked for a change at all.
            EXPECT_EQ(registry.changeCount, 0);
        }
    }
}

TEST(Registrar, RemovingDeletesOnlyNamedValuesOfKeptKeys)
{
    CMemoryRegistry registry;
    ASSERT_EQ(registry.CreateKey(L"Kept"), S_OK);
    // The default value differs from the one the script gives. Since NoRemove keys may be shared
    // with others, removal leaves it alone.
    ASSERT_EQ(registry.SetStringValue(L"Kept", L"", L"theirs"), S_OK);
    ASSERT_EQ(registry.SetStringValue(L"Kept", L"Ours", L"1"), S_OK);
    ASSERT_EQ(registry.SetStringValue(L"Kept", L"Theirs", L"2"), S_OK);
    // Of the kept key, the script takes back the value it marks with val, and that is Ours. Gone
    // does not exist in the registry, which is no failure when removing.
    ASSERT_EQ(RunScript(registry, "HKCR { NoRemove Kept = s 'ours' { val Ours = s '1' Gone } }",
                        RegistrarMode::Unregister),
              S_OK);
    const std::vector<std::wstring> expected = {L"Kept", L"Kept @ = theirs", L"Kept Theirs = 2"};
    EXPECT_EQ(registry.Listing(), expected);
}

TEST(Registrar, StopsAtTheFirstRegistryFailureAndReturnsIt)
{
    // The registry lets this many changes through and refuses the next. The class script has to
    // make at least six changes, or the later rounds would end in S_OK.
    for (int failing = 0; failing < 6; ++failing) {
        SCOPED_TRACE(failing);
        CMemoryRegistry registry;
        registry.FailAfter(failing);
        EXPECT_EQ(RunClass(registry, RegistrarMode::Register, L"C:\\HxSorvex.dll"),
                  kRegistryDenied);
        // Earlier changes stay in place: there is no rollback, which would show as further changes
        // in the count.
        EXPECT_EQ(registry.changeCount, failing + 1) << "nothing is tried after the failure";
    }
}

TEST(Registrar, RefusesNullPointers)
{
    CMemoryRegistry registry;
    // A null script with a length, then a null list with a count of 1, then a null module path. In
    // the last two the script is empty, which alone would be accepted, so the pointer must be
    // checked before the script is looked at.
    EXPECT_EQ(RunRegistrarScript(nullptr, 4, nullptr, 0, RegistrarMode::Register, registry),
              E_POINTER);
    EXPECT_EQ(RunRegistrarScript("", 0, nullptr, 1, RegistrarMode::Register, registry), E_POINTER);
    EXPECT_EQ(RunClassScript("", 0, nullptr, RegistrarMode::Register, registry), E_POINTER);
    EXPECT_EQ(registry.changeCount, 0);
}

namespace
{

// Records the order of the calls and answers with the codes a test sets.
class CFakeSystem : public IRegistrationSystem
{
public:
    // Both DMO calls answer with dmoResult; a test uses one direction at a time, so one field is
    // enough.
    HRESULT RegisterDmo() noexcept override { return Record("register dmo", dmoResult); }
    HRESULT UnregisterDmo() noexcept override { return Record("unregister dmo", dmoResult); }
    HRESULT RunScript(RegistrarMode mode) noexcept override
    {
        // The mode becomes part of the recorded name, so a script run in the wrong direction shows
        // up as a different call.
        return Record(mode == RegistrarMode::Register ? "write keys" : "remove keys", scriptResult);
    }

    HRESULT dmoResult = S_OK;
    HRESULT scriptResult = S_OK;
    std::vector<std::string> calls;

private:
    // The call is noted whatever it answers, so a failing step appears in the list too. It runs
    // inside noexcept functions: an exception from the vector would end the process.
    HRESULT Record(const char* call, HRESULT result)
    {
        calls.push_back(call);
        return result;
    }
};

} // namespace

TEST(ServerRegistration, RegisterReportsEitherFailure)
{
    struct Case {
        const char* what;
        HRESULT dmoResult;
        HRESULT scriptResult;
        HRESULT expected;
        std::vector<std::string> calls;
    };
    const HRESULT denied = kRegistryDenied;
    // The DMO registration comes first, and its failure ends the work before any key is written.
    // With both steps done, a success code such as S_FALSE is turned into S_OK, while a failure
    // code of the script is passed on unchanged.
    const Case cases[] = {
        {"both succeed", S_OK, S_OK, S_OK, {"register dmo", "write keys"}},
        {"a success code of the script is S_OK",
         S_OK,
         S_FALSE,
         S_OK,
         {"register dmo", "write keys"}},
        // A class that DMOEnum cannot list must not be reported as registered.
        {"the DMO registration fails", denied, S_OK, denied, {"register dmo"}},
        {"the script fails", S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY, {"register dmo", "write keys"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeSystem system;
        system.dmoResult = c.dmoResult;
        system.scriptResult = c.scriptResult;
        EXPECT_EQ(RegisterServer(system), c.expected);
        // Comparing the whole list checks the order and also that no step ran after the failure.
        EXPECT_EQ(system.calls, c.calls);
    }
}

TEST(ServerRegistration, UnregisterRunsBothAndAlwaysSucceeds)
{
    // The second round makes both steps fail. Removal must still try the keys after the DMO call
    // has failed, and report success, unlike registering, which stops at the first failure.
    for (const HRESULT result : {S_OK, kRegistryDenied}) {
        CFakeSystem system;
        system.dmoResult = result;
        system.scriptResult = result;
        EXPECT_EQ(UnregisterServer(system), S_OK);
        const std::vector<std::string> expected = {"unregister dmo", "remove keys"};
        EXPECT_EQ(system.calls, expected);
    }
}
