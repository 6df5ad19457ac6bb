// The free-threaded marshaler stand-in: aggregation rules and reference counts.
#include "platform/platform.h"
#include "tools/support/test_media_buffer.h"

#include <gtest/gtest.h>

namespace
{

// The outer object only counts; the marshaler must reach it for every IMarshal AddRef.
using COuter = sorvex::test::CCountedUnknown;

} // namespace

TEST(FreeThreadedMarshaler, AggregatedMarshalerCountsOnTheOuterObject)
{
    COuter outer;
    IUnknown* marshaler = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(&outer, &marshaler), S_OK);
    ASSERT_NE(marshaler, nullptr);
    EXPECT_EQ(outer.count, 1u) << "creation takes no reference on the outer object";

    IMarshal* marshal = nullptr;
    ASSERT_EQ(marshaler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    ASSERT_NE(marshal, nullptr);
    EXPECT_NE(static_cast<void*>(marshal), static_cast<void*>(marshaler));
    EXPECT_EQ(outer.count, 2u) << "the interface handed out is counted on the outer object";
    // IUnknown calls on IMarshal belong to the outer object.
    IUnknown* unknown = nullptr;
    EXPECT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              E_NOINTERFACE);
    EXPECT_EQ(marshal->Release(), 1u);
    EXPECT_EQ(outer.count, 1u);

    // The stand-in marshals nothing; the system's marshaler really marshals (and would read the
    // null stream).
    if (!kSystemRuntime) {
        CLSID unmarshaler{};
        EXPECT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, nullptr, 0, nullptr, 0, &unmarshaler),
                  E_NOTIMPL);
        void* object = &outer;
        EXPECT_EQ(marshal->UnmarshalInterface(nullptr, IID_IUnknown, &object), E_NOTIMPL);
        EXPECT_EQ(object, nullptr);
    }

    // The inner unknown has a count of its own, and the last release frees it.
    EXPECT_EQ(marshaler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, marshaler);
    EXPECT_EQ(marshaler->Release(), 1u);
    EXPECT_EQ(marshaler->Release(), 0u);
    EXPECT_EQ(outer.count, 1u);
}

TEST(FreeThreadedMarshaler, StandAloneMarshalerCountsOnItself)
{
    IUnknown* marshaler = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &marshaler), S_OK);
    IMarshal* marshal = nullptr;
    ASSERT_EQ(marshaler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    EXPECT_EQ(marshal->Release(), 1u);
    EXPECT_EQ(marshaler->Release(), 0u);
}

TEST(FreeThreadedMarshaler, RefusesBadArguments)
{
    if (kSystemRuntime) {
        GTEST_SKIP() << "the system's marshaler does not check its arguments; only ours does";
    }
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, nullptr), E_INVALIDARG);
    IUnknown* marshaler = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &marshaler), S_OK);
    EXPECT_EQ(marshaler->QueryInterface(IID_IMarshal, nullptr), E_POINTER);
    void* object = &marshaler;
    EXPECT_EQ(marshaler->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(marshaler->Release(), 0u);
}
