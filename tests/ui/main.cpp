// The UI suite's entry: the UI thread's set-up, then every test on this thread.
#include <gtest/gtest.h>

#include "ui/dpi.h"
#include "ui/event_loop.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ui::make_dpi_aware();
    ui::init();
    return RUN_ALL_TESTS();
}
