#include <gtest/gtest.h>
TEST(XFileModel, Placeholder) {}
