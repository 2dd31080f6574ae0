// Experiment files: what a good file sets, and one clear line for every kind of fault.
#include <gtest/gtest.h>

#include <cmath>

#include "control/arx_tuning.h"
#include "tools/experiment.h"

namespace {

const std::string D = "[ENGINE]\nduration = 10\n"; // lines 1-2

// The fixed name "exp.ini" is what the error lines begin with; no file of that name is read, since
// the text is passed in directly.
bool parse(const std::string& text, Experiment* e, std::string* error,
           const std::vector<std::string>& overrides = {}) {
    return experiment_parse(text, "exp.ini", overrides, e, error);
}

// The file mixes what the parser must accept: a comment, a section name in small letters, a key in
// capitals, and events out of time order. The program's times 30, 0, 10, 20, 25 have to come out
// as 0, 10, 20, 25, 30.
TEST(ExperimentFile, AGoodFileSetsTheRunAndItsProgram) {
    const std::string text = "# a comment\n"
                             "[ENGINE]\n"
                             "period = 50\n"
                             "duration = 60\n"
                             "rate = 44100\n"
                             "[regulator]\n"
                             "K = 0.03\n"
                             "Ti = 0.8\n"
                             "bidirect = 1\n"
                             "[MODEL]\n"
                             "adaptive = optimal\n"
                             "[SIMULATOR]\n"
                             "inertia = 1.5e-4\n"
                             "supply_v = 9\n"
                             "[PROGRAM]\n"
                             "30 tune once\n"
                             "0 pulser 25 17 2000\n"
                             "10 load 50 %\n"
                             "20 manual 40\n"
                             "25 setpoint -5.5\n";
    Experiment e;
    std::string error;
    ASSERT_TRUE(parse(text, &e, &error)) << error;
    // Exact comparison is right for values taken over as written, since the text and the literal
    // round to the same double. Values that go through arithmetic, such as the load and the duty,
    // are compared with a tolerance.
    EXPECT_EQ(e.duration, 60.0);
    EXPECT_EQ(e.config.period_ms, 50);
    EXPECT_EQ(e.config.rate, 44100);
    EXPECT_EQ(e.config.regulator.k, 0.03);
    EXPECT_EQ(e.config.regulator.Ti, 0.8);
    EXPECT_EQ(e.config.regulator.Td, Engine_regulator{}.Td); // untouched: the default
    EXPECT_EQ(e.config.regulator.bidirect, 1);
    EXPECT_EQ(e.config.model.adaptive, ARX_ADAPTIVE_OPTIMAL);
    EXPECT_TRUE(e.config.set_motor);
    EXPECT_EQ(e.config.motor.inertia, 1.5e-4);
    // The file names no device, so this also pins that the simulator is the default.
    EXPECT_TRUE(experiment_on_simulator(e));
    EXPECT_EQ(e.config.record, 1); // no record events: the whole run
    // in time order, the written order kept for equal times
    ASSERT_EQ(e.program.events.size(), 5u);
    // The pulser is written second but acts first. Its line number, 17, is its place in the text
    // with the comment and the section headers counted, not its place in the sorted program.
    const Program_event& pulser = e.program.events[0];
    EXPECT_EQ(pulser.kind, EVENT_GENERATOR);
    EXPECT_EQ(pulser.generator, GEN_PULSER);
    EXPECT_EQ(pulser.base, 25);
    EXPECT_EQ(pulser.pkpk, 17);
    EXPECT_EQ(pulser.period_ms, 2000);
    EXPECT_EQ(pulser.line, 17);
    // 50 % of the stall torque kt V / R = 0.0345 * 9 / 4
    EXPECT_NEAR(e.program.events[1].value, 0.5 * 0.0345 * 9 / 4, 1e-12);
    EXPECT_EQ(e.program.events[2].kind, EVENT_MANUAL);
    // A duty is written in percent and kept as a fraction, so 40 becomes 0.4.
    EXPECT_DOUBLE_EQ(e.program.events[2].value, 0.4);
    EXPECT_EQ(e.program.events[3].value, -5.5);
    EXPECT_EQ(e.program.events[4].kind, EVENT_TUNE_RULE);
}

// A key set twice within the file is refused, but an override of a key in the file is not: it
// replaces the 0.03. The second override shows that the section name may be in small letters, with
// spaces around the equals sign and inside the value.
TEST(ExperimentFile, OverridesActAfterTheFile) {
    Experiment e;
    std::string error;
    ASSERT_TRUE(parse("[ENGINE]\nduration = 5\n[REGULATOR]\nk = 0.03\n", &e, &error,
                      {"REGULATOR.k=0.05", "engine.device = Vantor motor simulator"}))
        << error;
    EXPECT_EQ(e.config.regulator.k, 0.05);
}

TEST(ExperimentFile, RecordingFollowsTheProgramWhenItSaysSo) {
    Experiment e;
    std::string error;
    ASSERT_TRUE(parse("[ENGINE]\nduration = 5\n[PROGRAM]\n1 record on\n3 record off\n", &e, &error))
        << error;
    // The opposite of the file without record events, where this is 1: here the events switch the
    // recording, so it must not already be on at the start.
    EXPECT_EQ(e.config.record, 0);
}

TEST(ExperimentFile, AByteOrderMarkIsSkippedAndOverridesAreKept) {
    Experiment e;
    std::string error;
    // The mark is the three bytes EF BB BF. A hex escape takes in every hex digit that follows it,
    // so the text after \xBF must not begin with one; the bracket ends it here.
    ASSERT_TRUE(parse("\xEF\xBB\xBF[ENGINE]\nduration = 5\n", &e, &error, {"REGULATOR.k=0.05"}))
        << error;
    EXPECT_EQ(e.duration, 5.0);
    EXPECT_EQ(e.overrides, std::vector<std::string>{"REGULATOR.k=0.05"});
    // anywhere else the same bytes are no section
    EXPECT_FALSE(parse("[ENGINE]\nduration = 5\n\xEF\xBB\xBF[MODEL]\n", &e, &error));
}

// A tuning and a set-point at one time set different things: both act, in the file's order.
TEST(ExperimentFile, EventsAtOneTimeThatSetDifferentThingsActInTheFilesOrder) {
    // The counterpart of the refused pairs in the table below: events clash by what they set, not
    // by their time alone. A set-point clashes with a manual duty, a load with a load, and a
    // tuning with an adaptive setting.
    Experiment e;
    std::string error;
    ASSERT_TRUE(parse(D + "[PROGRAM]\n4 tune optimal\n4 setpoint 25\n4 load 1 %\n4 record on\n",
                      &e, &error))
        << error;
    ASSERT_EQ(e.program.events.size(), 4u);
    EXPECT_EQ(e.program.events[0].kind, EVENT_TUNE_OPTIMAL);
    EXPECT_EQ(e.program.events[1].kind, EVENT_SETPOINT);
    EXPECT_EQ(e.program.events[2].kind, EVENT_LOAD);
    EXPECT_EQ(e.program.events[3].kind, EVENT_RECORD);
}

// One faulty experiment and the message it must give. The fault may lie in the text or in the
// overrides, which are checked as well.
struct Malformed {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
    std::string text;
    std::vector<std::string> overrides;
    const char* error; // the whole line expected
};

class MalformedFile : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedFile, IsRefusedWithTheLineAndTheCause) {
    Experiment e;
    std::string error;
    EXPECT_FALSE(parse(GetParam().text, &e, &error, GetParam().overrides));
    // The whole message is compared, so a second line, a trailing newline or another line number
    // fails the test.
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    testing::Values(
        Malformed{"NoDuration", "[ENGINE]\nperiod = 70\n", {},
                  "exp.ini: expected a duration in [ENGINE] (s)"},
        Malformed{"SettingBeforeSection", "duration = 10\n", {},
                  "exp.ini:1: expected a [SECTION] before the first setting"},
        Malformed{"UnknownSection", D + "[PID]\n", {},
                  "exp.ini:3: expected a section ENGINE, REGULATOR, MODEL, SIMULATOR or PROGRAM, "
                  "found [pid]"},
        Malformed{"UnclosedSection", D + "[MODEL\n", {}, "exp.ini:3: expected \"[SECTION]\""},
        Malformed{"UnknownKey", D + "[REGULATOR]\nKp = 1\n", {},
                  "exp.ini:4: no setting \"kp\" in [regulator]"},
        Malformed{"NoEquals", D + "[REGULATOR]\nk 0.02\n", {}, "exp.ini:4: expected key = value"},
        Malformed{"NotANumber", D + "[REGULATOR]\nk = 0,02\n", {},
                  "exp.ini:4: expected a number, found \"0,02\""},
        Malformed{"OutOfRange", D + "[ENGINE]\nperiod = 5\n", {},
                  "exp.ini:4: expected a whole number from 50 to 10000, found 5"},
        Malformed{"NotWhole", D + "[MODEL]\npatterns = 20.5\n", {},
                  "exp.ini:4: expected a whole number, found 20.5"},
        Malformed{"BadRate", D + "rate = 45000\n", {},
                  "exp.ini:3: expected one of the rates 8000, 11025, 16000, 22050, 32000, 44100, "
                  "48000, 96000, 192000, found 45000"},
        Malformed{"BadAdaptive", D + "[MODEL]\nadaptive = yes\n", {},
                  "exp.ini:4: expected off, rule or optimal, found \"yes\""},
        Malformed{"UnknownEvent", D + "[PROGRAM]\n1 jump 3\n", {},
                  "exp.ini:4: expected an event (setpoint, manual, pulser, stepper, random, load, "
                  "tune, adaptive, record), found \"jump\""},
        Malformed{"NoEvent", D + "[PROGRAM]\n1\n", {}, "exp.ini:4: expected an event after the time"},
        Malformed{"BadTime", D + "[PROGRAM]\nsoon setpoint 3\n", {},
                  "exp.ini:4: expected a time in s, found \"soon\""},
        Malformed{"MissingArgument", D + "[PROGRAM]\n1 pulser 25 17\n", {},
                  "exp.ini:4: expected \"TIME pulser|stepper|random BASE PKPK PERIOD_MS\""},
        Malformed{"ManualOver100", D + "[PROGRAM]\n1 manual 140\n", {},
                  "exp.ini:4: expected a duty in % from 0 to 100, found 140"},
        Malformed{"BadTune", D + "[PROGRAM]\n1 tune twice\n", {},
                  "exp.ini:4: expected \"tune once\" or \"tune optimal\""},
        Malformed{"AfterTheEnd", D + "[PROGRAM]\n1 setpoint 3\n12 setpoint 5\n", {},
                  "exp.ini:5: expected a time within the duration of the run"},
        Malformed{"LoadOnACard", D + "device = hw:0\n[PROGRAM]\n1 load 0.01\n", {},
                  "exp.ini:5: a load step needs the motor simulator as both devices"},
        Malformed{"SecondRecording", D + "[PROGRAM]\n1 record on\n2 record off\n3 record on\n", {},
                  "exp.ini:6: a second \"record on\" would replace rec.csv: one recording a run"},
        Malformed{"RecordOffFirst", D + "[PROGRAM]\n1 record off\n", {},
                  "exp.ini:4: \"record off\" without a recording running"},
        Malformed{"KeyTwice", D + "[REGULATOR]\nk = 0.02\nTi = 1\nK = 0.03\n", {},
                  "exp.ini:6: \"k\" is set twice in [REGULATOR] (first on line 4)"},
        Malformed{"KeyTwiceInARepeatedSection", D + "[ENGINE]\nduration = 12\n", {},
                  "exp.ini:4: \"duration\" is set twice in [ENGINE] (first on line 2)"},
        Malformed{"TwoSetpointsAtOneTime", D + "[PROGRAM]\n2 setpoint 3\n1 tune once\n2 manual 4\n",
                  {},
                  "exp.ini:6: two events at one time that set the same thing (the other is on "
                  "line 4)"},
        Malformed{"TwoLoadsAtOneTime", D + "[PROGRAM]\n3 load 0.01\n3 load 5 %\n", {},
                  "exp.ini:5: two events at one time that set the same thing (the other is on "
                  "line 4)"},
        Malformed{"TuneAndAdaptiveAtOneTime", D + "[PROGRAM]\n3 adaptive rule\n3.0 tune optimal\n",
                  {},
                  "exp.ini:5: two events at one time that set the same thing (the other is on "
                  "line 4)"},
        Malformed{"OverrideWithoutDot", D, {"k=3"}, "--set k=3: expected SECTION.key=value"},
        Malformed{"OverrideOfTheProgram", D, {"PROGRAM.x=1"},
                  "--set PROGRAM.x=1: the program is changed in the file only"},
        Malformed{"OverrideBadValue", D, {"REGULATOR.k=-1"},
                  "--set REGULATOR.k=-1: expected a number from 0.0001 to 1000, found -1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null result or a null error pointer must give false rather than be written through. A file
// that cannot be opened is named without a line number, as no line was read.
TEST(ExperimentFile, BadArgumentsAreRefused) {
    Experiment e;
    std::string error;
    EXPECT_FALSE(experiment_parse("", "x", {}, nullptr, &error));
    EXPECT_FALSE(experiment_parse("", "x", {}, &e, nullptr));
    EXPECT_FALSE(experiment_read("/nonexistent/exp.ini", {}, &e, &error));
    EXPECT_EQ(error, "/nonexistent/exp.ini: cannot be read");
}

} // namespace
