#include "platform/win/driver.h"

#include <gtest/gtest.h>

TEST(WinHeader, WordHelpersPackAsWin16) {
    EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
    EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
    EXPECT_EQ(MAKELPARAM(0x5678, 0x1234), LPARAM(0x12345678));
    EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCE(11)));
    EXPECT_FALSE(IS_INTRESOURCE("About"));
    EXPECT_EQ(WM_DDE_EXECUTE, 0x03E8);
    EXPECT_EQ(sizeof(UINT), 2u);
    EXPECT_EQ(sizeof(HWND), 2u);
    EXPECT_EQ(sizeof(DWORD), 4u);
}
