// The refused-argument table shared by the buffer calls enc_process and pwm_generate.
#pragma once

#include <gtest/gtest.h>

#include <string>

// No data, or a bad length or rate.
struct Bad_buffer_case {
    const char* name;
    bool data;
    int frames;
    int rate;
};

inline std::string bad_buffer_case_name(const testing::TestParamInfo<Bad_buffer_case>& info) {
    return info.param.name;
}
