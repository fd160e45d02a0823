// The UI suite's entry: the UI thread's set-up, then every test on this thread.
#include <gtest/gtest.h>

#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    toolkit::make_dpi_aware();
    toolkit::init();
    return RUN_ALL_TESTS();
}
