#include "tests/win32/test_window.h"
TEST(MenuTest, Placeholder) {}
