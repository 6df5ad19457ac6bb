// CheckInterface: one QueryInterface answer checked the way every COM suite here checks it.
#pragma once

#include <gtest/gtest.h>
#include <sorvex/sorvex.h>

namespace sorvex::test
{

// Reports the caller's line, so a table of interfaces names the failing row.
inline void CheckInterface(IUnknown* object, const IID& iid, bool supported, int line)
{
    SCOPED_TRACE(testing::Message() << "interface checked at line " << line);
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = object->QueryInterface(iid, &out);
    if (supported) {
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(out, nullptr);
        static_cast<IUnknown*>(out)->Release();
    } else {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(out, nullptr) << "the out pointer is cleared";
    }
}

} // namespace sorvex::test
