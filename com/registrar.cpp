// The registrar: replacement, tokens and the key rules of registration scripts.
#include "com/registrar.h"

#include <memory>
#include <new>

namespace
{

// Longest key path the registrar builds; the registry allows 255 characters per key name, and
// the scripts nest only a few keys deep.
constexpr uint32_t kMaxPathChars = 1024;
// Deepest nesting of braces accepted, so that a hostile script cannot exhaust the stack.
constexpr uint32_t kMaxDepth = 32;

wchar_t LowerAscii(wchar_t c) noexcept
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Bytes are widened one to one: the scripts are ASCII text.
wchar_t Widen(char c) noexcept
{
    return static_cast<wchar_t>(static_cast<unsigned char>(c));
}

// Does the %NAME% text [name, name + nameLength) name `replacement` (case ignored)?
bool NamesReplacement(const char* name, uint32_t nameLength,
                      const RegistrarReplacement& replacement) noexcept
{
    const wchar_t* other = replacement.name;
    for (uint32_t i = 0; i < nameLength; ++i, ++other) {
        if (*other == L'\0' || LowerAscii(Widen(name[i])) != LowerAscii(*other)) { return false; }
    }
    return *other == L'\0';
}

uint32_t WideLength(const wchar_t* text) noexcept
{
    uint32_t length = 0;
    while (text[length] != L'\0') {
        ++length;
    }
    return length;
}

// Widens the script and puts in the replacements. With `out` null it only measures; the measured
// length (without the closing zero) comes back in `outLength` either way.
[[nodiscard]] HRESULT ExpandScript(const char* script, uint32_t length,
                                   const RegistrarReplacement* replacements,
                                   uint32_t replacementCount, wchar_t* out,
                                   uint64_t* outLength) noexcept
{
    uint64_t written = 0;
    auto put = [&](wchar_t c) {
        if (out != nullptr) { out[written] = c; }
        ++written;
    };
    for (uint32_t i = 0; i < length; ++i) {
        if (script[i] == '\0') { return E_INVALIDARG; }
        if (script[i] != '%') {
            put(Widen(script[i]));
            continue;
        }
        uint32_t end = i + 1;
        while (end < length && script[end] != '%') {
            ++end;
        }
        if (end == length) { return E_INVALIDARG; } // an opening % with no closing one
        const uint32_t nameLength = end - i - 1;
        if (nameLength == 0) {
            put(L'%');
        } else {
            const RegistrarReplacement* found = nullptr;
            for (uint32_t r = 0; r < replacementCount && found == nullptr; ++r) {
                if (NamesReplacement(script + i + 1, nameLength, replacements[r])) {
                    found = &replacements[r];
                }
            }
            if (found == nullptr) { return E_INVALIDARG; }
            for (const wchar_t* c = found->value; *c != L'\0'; ++c) {
                put(*c);
            }
        }
        i = end;
    }
    put(L'\0');
    *outLength = written - 1;
    return S_OK;
}

enum class TokenKind { End, Word, Quoted };

struct Token {
    TokenKind kind;
    const wchar_t* text; // zero-terminated inside the parser's own copy of the script
};

bool IsSpace(wchar_t c) noexcept
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Reads one run of the expanded script, registering or only checking it. Tokens are cut out of the
// text in place (closing zeros, undoubled apostrophes), so each run works on a fresh copy.
class CScriptRun
{
public:
    CScriptRun(wchar_t* text, RegistrarMode runMode, IRegistryBackend* target) noexcept
        : cursor(text), mode(runMode), registry(target)
    {
    }
    CScriptRun(const CScriptRun&) = delete;
    CScriptRun& operator=(const CScriptRun&) = delete;

    [[nodiscard]] HRESULT Run() noexcept
    {
        for (;;) {
            Token token{};
            HRESULT hr = Next(&token);
            if (FAILED(hr)) { return hr; }
            if (token.kind == TokenKind::End) { return S_OK; }
            if (!IsWord(token, "HKCR") && !IsWord(token, "HKEY_CLASSES_ROOT")) {
                return E_INVALIDARG; // the only root the backend reaches
            }
            hr = Expect("{");
            if (FAILED(hr)) { return hr; }
            // The root itself is never written or removed.
            hr = ParseBody(0, Keep::Root, 0);
            if (FAILED(hr)) { return hr; }
        }
    }

private:
    // What happens to a key in this run; children of a removed key are only read.
    enum class Keep { Root, Write, Descend, Skip };

    static bool IsWord(const Token& token, const char* word) noexcept
    {
        if (token.kind != TokenKind::Word) { return false; }
        const wchar_t* c = token.text;
        for (; *word != '\0'; ++word, ++c) {
            if (LowerAscii(*c) != LowerAscii(Widen(*word))) { return false; }
        }
        return *c == L'\0';
    }

    static bool IsName(const Token& token) noexcept
    {
        if (token.kind == TokenKind::Quoted) { return token.text[0] != L'\0'; }
        return token.kind == TokenKind::Word && !IsWord(token, "{") && !IsWord(token, "}") &&
               !IsWord(token, "=");
    }

    [[nodiscard]] HRESULT Next(Token* token) noexcept
    {
        if (pendingSet) {
            *token = pending;
            pending = Token{};
            pendingSet = false;
            return S_OK;
        }
        while (IsSpace(*cursor)) {
            ++cursor;
        }
        if (*cursor == L'\0') {
            *token = Token{TokenKind::End, cursor};
            return S_OK;
        }
        if (*cursor == L'\'') { return NextQuoted(token); }
        wchar_t* const start = cursor;
        while (*cursor != L'\0' && !IsSpace(*cursor)) {
            if (*cursor == L'\'') { return E_INVALIDARG; } // a quote inside a bare word
            ++cursor;
        }
        if (*cursor != L'\0') { *cursor++ = L'\0'; }
        *token = Token{TokenKind::Word, start};
        return S_OK;
    }

    // 'text' with '' standing for one apostrophe, undoubled in place.
    [[nodiscard]] HRESULT NextQuoted(Token* token) noexcept
    {
        wchar_t* const start = ++cursor;
        wchar_t* write = start;
        for (;;) {
            if (*cursor == L'\0') { return E_INVALIDARG; } // unterminated string
            if (*cursor == L'\'') {
                if (cursor[1] != L'\'') { break; }
                ++cursor;
            }
            *write++ = *cursor++;
        }
        ++cursor; // past the closing apostrophe, which the zero below may overwrite
        *write = L'\0';
        if (*cursor != L'\0' && !IsSpace(*cursor)) { return E_INVALIDARG; }
        *token = Token{TokenKind::Quoted, start};
        return S_OK;
    }

    void PutBack(const Token& token) noexcept
    {
        pending = token;
        pendingSet = true;
    }

    [[nodiscard]] HRESULT Expect(const char* word) noexcept
    {
        Token token{};
        const HRESULT hr = Next(&token);
        if (FAILED(hr)) { return hr; }
        return IsWord(token, word) ? S_OK : E_INVALIDARG;
    }

    // `= s 'data'`, after the name of a key or value.
    [[nodiscard]] HRESULT ParseStringData(const wchar_t** data) noexcept
    {
        HRESULT hr = Expect("=");
        if (FAILED(hr)) { return hr; }
        hr = Expect("s"); // string data is all the scripts write
        if (FAILED(hr)) { return hr; }
        Token token{};
        hr = Next(&token);
        if (FAILED(hr)) { return hr; }
        if (token.kind != TokenKind::Quoted) { return E_INVALIDARG; }
        *data = token.text;
        return S_OK;
    }

    // The items between a key's braces, up to its closing brace; the opening one is read.
    [[nodiscard]] HRESULT ParseBody(uint32_t pathLength, Keep keep, uint32_t depth) noexcept
    {
        if (depth >= kMaxDepth) { return E_INVALIDARG; }
        for (;;) {
            Token token{};
            HRESULT hr = Next(&token);
            if (FAILED(hr)) { return hr; }
            if (token.kind == TokenKind::End) { return E_INVALIDARG; } // unclosed brace
            if (IsWord(token, "}")) { return S_OK; }
            hr = IsWord(token, "val") ? ParseValue(pathLength, keep)
                                      : ParseKey(token, pathLength, keep, depth);
            if (FAILED(hr)) { return hr; }
        }
    }

    [[nodiscard]] HRESULT ParseValue(uint32_t pathLength, Keep keep) noexcept
    {
        if (keep == Keep::Root) { return E_INVALIDARG; } // the root holds keys only
        Token name{};
        HRESULT hr = Next(&name);
        if (FAILED(hr)) { return hr; }
        if (!IsName(name)) { return E_INVALIDARG; }
        const wchar_t* data = nullptr;
        hr = ParseStringData(&data);
        if (FAILED(hr) || registry == nullptr) { return hr; }
        path[pathLength] = L'\0';
        if (mode == RegistrarMode::Register) {
            return keep == Keep::Skip ? S_OK : registry->SetStringValue(path, name.text, data);
        }
        // Removed keys take their values with them; a kept key loses only the values named.
        return keep == Keep::Descend ? registry->DeleteValue(path, name.text) : S_OK;
    }

    [[nodiscard]] HRESULT ParseKey(Token token, uint32_t parentLength, Keep parentKeep,
                                   uint32_t depth) noexcept
    {
        const bool noRemove = IsWord(token, "NoRemove");
        const bool forceRemove = IsWord(token, "ForceRemove");
        HRESULT hr = S_OK;
        if (noRemove || forceRemove) {
            hr = Next(&token);
            if (FAILED(hr)) { return hr; }
        }
        if (!IsName(token)) { return E_INVALIDARG; }
        uint32_t pathLength = 0;
        hr = AppendToPath(parentLength, token.text, &pathLength);
        if (FAILED(hr)) { return hr; }

        Keep keep = Keep::Write;
        if (parentKeep == Keep::Skip) {
            keep = Keep::Skip;
        } else if (mode == RegistrarMode::Unregister) {
            keep = noRemove ? Keep::Descend : Keep::Skip;
            if (!noRemove && registry != nullptr) {
                hr = registry->DeleteTree(path); // S_FALSE: already gone
            }
        } else if (registry != nullptr) {
            if (forceRemove) { hr = registry->DeleteTree(path); }
            if (SUCCEEDED(hr)) { hr = registry->CreateKey(path); }
        }
        if (FAILED(hr)) { return hr; }

        Token next{};
        hr = Next(&next);
        if (FAILED(hr)) { return hr; }
        if (IsWord(next, "=")) {
            PutBack(next);
            const wchar_t* data = nullptr;
            hr = ParseStringData(&data);
            if (FAILED(hr)) { return hr; }
            if (registry != nullptr && mode == RegistrarMode::Register && keep == Keep::Write) {
                path[pathLength] = L'\0';
                hr = registry->SetStringValue(path, L"", data);
                if (FAILED(hr)) { return hr; }
            }
            hr = Next(&next);
            if (FAILED(hr)) { return hr; }
        }
        if (!IsWord(next, "{")) {
            PutBack(next);
            return S_OK;
        }
        return ParseBody(pathLength, keep, depth + 1);
    }

    // path = path[0, parentLength) + '\' + name, zero-terminated.
    [[nodiscard]] HRESULT AppendToPath(uint32_t parentLength, const wchar_t* name,
                                       uint32_t* pathLength) noexcept
    {
        const uint32_t nameLength = WideLength(name);
        const uint32_t separator = parentLength == 0 ? 0u : 1u;
        if (parentLength + separator + nameLength >= kMaxPathChars) { return E_INVALIDARG; }
        for (uint32_t i = 0; i < nameLength; ++i) {
            if (name[i] == L'\\') { return E_INVALIDARG; } // one name, one key
        }
        uint32_t at = parentLength;
        if (separator != 0) { path[at++] = L'\\'; }
        for (uint32_t i = 0; i < nameLength; ++i) {
            path[at++] = name[i];
        }
        path[at] = L'\0';
        *pathLength = at;
        return S_OK;
    }

    wchar_t* cursor;
    RegistrarMode mode;
    IRegistryBackend* registry; // null while the script is only checked
    Token pending{};
    bool pendingSet = false;
    wchar_t path[kMaxPathChars] = {};
};

} // namespace

HRESULT RunRegistrarScript(const char* script, uint32_t length,
                           const RegistrarReplacement* replacements, uint32_t replacementCount,
                           RegistrarMode mode, IRegistryBackend& registry) noexcept
{
    if (script == nullptr && length != 0) { return E_POINTER; }
    if (replacements == nullptr && replacementCount != 0) { return E_POINTER; }
    uint64_t expandedLength = 0;
    HRESULT hr =
        ExpandScript(script, length, replacements, replacementCount, nullptr, &expandedLength);
    if (FAILED(hr)) { return hr; }
    if (expandedLength >= 0x40000000u) { return E_OUTOFMEMORY; }
    const auto chars = static_cast<std::size_t>(expandedLength) + 1;

    // Two copies: the check and the run each cut their tokens out of their own.
    std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[2 * chars]);
    if (text == nullptr) { return E_OUTOFMEMORY; }
    hr = ExpandScript(script, length, replacements, replacementCount, text.get(), &expandedLength);
    if (FAILED(hr)) { return hr; }
    for (std::size_t i = 0; i < chars; ++i) {
        text[chars + i] = text[i];
    }

    // Checked whole first, so a malformed script writes nothing.
    std::unique_ptr<CScriptRun> check(new (std::nothrow) CScriptRun(text.get(), mode, nullptr));
    if (check == nullptr) { return E_OUTOFMEMORY; }
    hr = check->Run();
    if (FAILED(hr)) { return hr; }
    std::unique_ptr<CScriptRun> run(new (std::nothrow)
                                        CScriptRun(text.get() + chars, mode, &registry));
    if (run == nullptr) { return E_OUTOFMEMORY; }
    return run->Run();
}
