// GoogleTest check of the chip's frame against the per-pixel model.
#pragma once

#include <gtest/gtest.h>

#include "tests/video/video_reference.h"

namespace vref {

// The chip's last frame and priority bitmap against the model.
inline void expect_frame(const board& b) {
    const picture want = render(b, read_list(b));
    uint16_t got = 0, expected = 0;
    const long at = first_difference(*b.video, want, &got, &expected);
    ASSERT_EQ(at, -1) << "pixel (" << at % SW << ", " << at / SW << ") is " << std::hex << got
                      << ", expected " << expected;
    ASSERT_EQ(b.video->priority.pixels, want.prio);
}

}  // namespace vref
