// The table of open sessions: handles and driver-handle addresses name
// only the open session, and one session is open at a time.
#include "Sessions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mrz;

TEST(Sessions, OnlyTheOpenSessionIsFoundByItsHandleOrItsDeviceAddress)
{
    auto owned = std::make_unique<Zorvik_Scanner>();
    Zorvik_Scanner *raw = owned.get();
    EXPECT_EQ(nullptr, FindSession(raw));
    EXPECT_EQ(nullptr, SessionOfDevice(&raw->hDevice));

    Zorvik_Scanner *s = AddSession(std::move(owned));
    ASSERT_EQ(raw, s);
    EXPECT_EQ(s, OpenSession());
    EXPECT_EQ(s, FindSession(s));
    EXPECT_EQ(s, SessionOfDevice(&s->hDevice));
    Zorvik_Scanner other;
    EXPECT_EQ(nullptr, FindSession(&other));
    EXPECT_EQ(nullptr, FindSession(nullptr));
    EXPECT_EQ(nullptr, SessionOfDevice(&other.hDevice));
    EXPECT_EQ(nullptr, SessionOfDevice(nullptr));

    // Ending another object leaves the open session alone.
    EndSession(&other);
    EXPECT_EQ(s, OpenSession());
    EndSession(s);
    EXPECT_EQ(nullptr, OpenSession());
    EXPECT_EQ(nullptr, FindSession(s));
}

TEST(Sessions, ASecondSessionIsRefusedWhileOneIsOpen)
{
    Zorvik_Scanner *first = AddSession(std::make_unique<Zorvik_Scanner>());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, AddSession(std::make_unique<Zorvik_Scanner>()));
    EXPECT_EQ(first, OpenSession());
    EndSession(first);
    Zorvik_Scanner *next = AddSession(std::make_unique<Zorvik_Scanner>());
    EXPECT_NE(nullptr, next);
    EndSession(next);
    EXPECT_EQ(nullptr, OpenSession());
}
