// The ALSA and JACK guards where they are not needed: this program has the guards but neither
// PortAudio, libasound nor libjack, and exports nothing. Their calls must not go through a null
// pointer, and their checks must say they are not in the path. Beside that, the ALSA guard's
// decisions, tried without a sound card: which failures end PortAudio's thread, and when the
// guard acts at all.
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "audio/alsa_guard.h"
#include "audio/jack_guard.h"

extern "C" {
struct pollfd;
int snd_pcm_poll_descriptors_revents(void* pcm, pollfd* fds, unsigned int count,
                                     unsigned short* revents);
int jack_deactivate(void* client);
int jack_port_unregister(void* client, void* port);
int jack_client_close(void* client);
void jack_on_shutdown(void* client, void (*notice)(void*), void* arg);
}

namespace {

TEST(Alsa_guard_alone, WithoutLibasoundACallFailsWithENOSYSAndTheGuardStandsAside) {
    unsigned short revents = 0xffff;
    EXPECT_EQ(snd_pcm_poll_descriptors_revents(nullptr, nullptr, 0, &revents), -ENOSYS);
    EXPECT_EQ(revents, 0xffff) << "nothing may be answered for a call that was not made";
    EXPECT_FALSE(alsa_guard_install());
    EXPECT_FALSE(alsa_guard_in_path());
    ASSERT_NE(alsa_guard_reason(), nullptr);
    EXPECT_NE(std::string(alsa_guard_reason()).find("not found"), std::string::npos)
        << alsa_guard_reason();
}

// No libjack: each clean-up call is skipped and reported done to its caller (no call through a
// null pointer, which would end this test); a shutdown notice is registered nowhere (and never
// called).
TEST(Jack_guard_alone, WithoutLibjackCleanUpsAreReportedDoneAndNothingIsCalled) {
    int dummy = 0;
    EXPECT_EQ(jack_deactivate(&dummy), 0);
    EXPECT_EQ(jack_port_unregister(&dummy, &dummy), 0);
    EXPECT_EQ(jack_client_close(&dummy), 0);
    static int notices = 0;
    jack_on_shutdown(&dummy, [](void*) { notices++; }, nullptr);
    EXPECT_FALSE(jack_guard_server_gone());
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(jack_guard_in_path()) << "nothing is exported here";
}

struct Action_case {
    int result;
    int64_t failing_ms;
    Alsa_guard_action expected;
};

class Alsa_guard_decision : public testing::TestWithParam<Action_case> {};

// A PCM that is gone (unplugged, a bad descriptor, a server connection gone) ends the thread at
// once; an overrun, a suspend or a cut-short call is answered "nothing ready" until it has
// gone on for ALSA_GUARD_GONE_MS (200 ms) without a good call; any other failure goes back.
TEST_P(Alsa_guard_decision, EndsTheThreadOnlyForAPcmThatIsGone) {
    const Action_case c = GetParam();
    EXPECT_EQ(alsa_guard_action(c.result, c.failing_ms), c.expected)
        << "result " << c.result << " after " << c.failing_ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Results, Alsa_guard_decision,
    testing::Values(Action_case{-ENODEV, 0, ALSA_GUARD_END_THREAD},
                    Action_case{-EBADF, 0, ALSA_GUARD_END_THREAD},
                    Action_case{-EBADFD, 0, ALSA_GUARD_END_THREAD},
                    Action_case{-ENOTCONN, 0, ALSA_GUARD_END_THREAD},
                    Action_case{-ECONNRESET, 0, ALSA_GUARD_END_THREAD},
                    Action_case{-ESHUTDOWN, 0, ALSA_GUARD_END_THREAD},
                    Action_case{-EPIPE, 0, ALSA_GUARD_NOT_READY},
                    Action_case{-EPIPE, 199, ALSA_GUARD_NOT_READY},
                    Action_case{-EPIPE, 200, ALSA_GUARD_END_THREAD},
                    Action_case{-ESTRPIPE, 0, ALSA_GUARD_NOT_READY},
                    Action_case{-ESTRPIPE, 150, ALSA_GUARD_NOT_READY},
                    Action_case{-EAGAIN, 0, ALSA_GUARD_NOT_READY},
                    Action_case{-EINTR, 199, ALSA_GUARD_NOT_READY},
                    Action_case{-EINTR, 5000, ALSA_GUARD_END_THREAD},
                    Action_case{-EIO, 0, ALSA_GUARD_PASS},
                    Action_case{-EIO, 5000, ALSA_GUARD_PASS},
                    Action_case{-ENOMEM, 0, ALSA_GUARD_PASS},
                    Action_case{-EINVAL, 0, ALSA_GUARD_PASS}));

struct Path_case {
    const char* what;
    Alsa_guard_path path;
    const char* reason_part; // null: the guard acts
};

// 19.6.0 as Pa_GetVersion gives it: major << 16 | minor << 8 | subminor.
constexpr int V19_6_0 = 0x130600;

TEST(Alsa_guard_path_check, ActsOnlyWhereEveryConditionHolds) {
    const Path_case cases[] = {
        {"all there", {true, true, true, V19_6_0}, nullptr},
        {"19.6.1", {true, true, true, V19_6_0 + 1}, nullptr},
        {"no libasound", {false, true, true, V19_6_0}, "not found"},
        {"not exported", {true, false, true, V19_6_0}, "does not export"},
        {"PA_ALSA_DYNAMIC", {true, true, false, V19_6_0}, "does not import"},
        {"19.7.0", {true, true, true, 0x130700}, "not 19.6"},
        {"19.5.0", {true, true, true, 0x130500}, "not 19.6"},
        {"old numbering 1899", {true, true, true, 1899}, "not 19.6"},
        {"no PortAudio", {true, true, false, 0}, "does not import"},
    };
    for (const Path_case& c : cases) {
        const char* reason = alsa_guard_refusal(c.path);
        if (c.reason_part == nullptr) {
            EXPECT_EQ(reason, nullptr) << c.what << ": " << reason;
        } else {
            ASSERT_NE(reason, nullptr) << c.what;
            EXPECT_NE(std::string(reason).find(c.reason_part), std::string::npos)
                << c.what << ": " << reason;
        }
    }
}

} // namespace
