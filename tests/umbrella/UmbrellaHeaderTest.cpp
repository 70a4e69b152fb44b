// The umbrella header must stand on its own: a host includes only it.
#include "tolvarenzo/Tolvarenzo.h"

#include <gtest/gtest.h>

TEST(UmbrellaHeader, BringsInTheEntryPoints) {
    EXPECT_EQ(tolvarenzo::rawValue(tolvarenzo::DocumentTypeEnum::id), 1);
    EXPECT_EQ(tolvarenzo::rawValue(tolvarenzo::TolvarenzoError::emptyScreeningNameError), 12);
}
