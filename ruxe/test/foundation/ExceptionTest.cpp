#include <gtest/gtest.h>

#include "Exception.h"

TEST(Exception, Smoke) {
    int caught = 0;
    TRY {
        THROW(0x40, "x %d", 1);
    } CATCH(0xF0) {
        caught = 1;
    } END_TRY
    EXPECT_EQ(caught, 1);
}
