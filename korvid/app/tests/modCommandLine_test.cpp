// SPDX-License-Identifier: MIT
#include "korvid/app/modCommandLine.h"

#include <gtest/gtest.h>

#include <span>

namespace {

using namespace modCommandLine;
using Args = std::vector<std::string>;

// Alternating letter case, so that no spelling is tried only as written.
std::string mixedCase(std::string_view text, bool upperFirst) {
    // Copies the text and flips the case of each letter in turn, starting upper when upperFirst is
    // set; non-letters keep their place in the alternation, so "--port:" with upperFirst gives
    // "--PoRt:".
    std::string mixed(text);
    bool upper = upperFirst;
    for (char& c : mixed) {
        // The cast to unsigned char keeps std::isalpha and friends defined for bytes above 127,
        // such as those of UTF-8 text.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
            upper = !upper;
        }
    }
    return mixed;
}

// ParseCommandLine splits at blanks and tabs, joins text between double quotes into one argument
// with the quotes removed, turns "" into an empty argument, and keeps at most maxArgs arguments,
// dropping the rest.
TEST(CommandLine, Splitting) {
    struct Case {
        const char* text;
        int maxArgs;
        Args expected;
    };
    const Case cases[] = {
        {"", 10, {}},
        {" \t ", 10, {}},
        {"  -i   --port:3\t/b:9600 ", 10, {"-i", "--port:3", "/b:9600"}},
        {"--hex:\"/home/me/my file.hex\"", 10, {"--hex:/home/me/my file.hex"}},
        {"\"--hex:/home/me/my file.hex\" -i", 10, {"--hex:/home/me/my file.hex", "-i"}},
        {"a\"b c\"d", 10, {"ab cd"}},
        {"-i \"--eep:x  y", 10, {"-i", "--eep:x  y"}},  // unclosed: the rest, blanks included
        {"a \"\" b", 10, {"a", "", "b"}},
        {"\"\"", 10, {""}},
        {"1 2 3 4 5 6 7 8 9 10 11", 10, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"1 2 3", 2, {"1", "2"}},
        {"1 2 3", 0, {}},
        {"\"a\tb\"", 10, {"a\tb"}},
    };
    // Each failing case is reported with its input text, since several cases differ only in
    // blanks.
    for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.text, c.maxArgs), c.expected) << c.text;
}

// For each spelling of each option, typed in both alternating cases, a value option yields the
// rest of the argument with its case kept and is not seen as a flag, while a flag matches only a
// whole argument. The leading "--other" shows that the match is found past an argument that
// matches nothing.
TEST(CommandLine, EverySpellingInAnyCase) {
    for (const Option& option : kOptions) {
        for (const std::string_view spelling : option.spellings) {
            for (const bool upperFirst : {true, false}) {
                const std::string typed = mixedCase(spelling, upperFirst);
                SCOPED_TRACE(typed);
                if (option.kind == Option::Kind::Value) {
                    const Args args{"--other", typed + "My File.HEX"};
                    EXPECT_EQ(ParameterValue(args, option.spellings), "My File.HEX");
                    EXPECT_FALSE(ParameterGiven(args, option.spellings)) << "a value option is no flag";
                } else {
                    EXPECT_TRUE(ParameterGiven(Args{"--other", typed}, option.spellings));
                    EXPECT_FALSE(ParameterGiven(Args{typed + "x"}, option.spellings)) << "only whole arguments";
                }
            }
        }
    }
}

TEST(CommandLine, MatchingRules) {
    // "-h" is the help flag; "-h:" with a file name is the flash image.
    EXPECT_TRUE(ParameterGiven(Args{"-h"}, options::Help));
    EXPECT_EQ(ParameterValue(Args{"-h"}, options::Hex), "");
    EXPECT_FALSE(ParameterGiven(Args{"-h:image.hex"}, options::Help));
    EXPECT_EQ(ParameterValue(Args{"-h:image.hex"}, options::Hex), "image.hex");

    // "-s" is the save flag and no value option answers to "-s:".
    EXPECT_TRUE(ParameterGiven(Args{"-S"}, options::Save));
    EXPECT_FALSE(ParameterGiven(Args{"-s:1"}, options::Save));
    // Checking every value option proves that no value spelling is "-s:" or a prefix that would
    // take "-s:1".
    for (const Option& option : kOptions)
        if (option.kind == Option::Kind::Value) {
            EXPECT_EQ(ParameterValue(Args{"-s:1"}, option.spellings), "") << option.shown();
        }

    // The earlier argument wins whichever spelling it uses; an empty value is "".
    EXPECT_EQ(ParameterValue(Args{"/P:4", "--port:3"}, options::Port), "4");
    EXPECT_EQ(ParameterValue(Args{"--port:", "-p:3"}, options::Port), "");
    // The value is everything after the spelling, leading blank included: nothing is trimmed.
    EXPECT_EQ(ParameterValue(Args{"--download: 1"}, options::Download), " 1");

    // Empty spellings are skipped by ParameterValue; spellings not given take no part.
    EXPECT_EQ(ParameterValue(Args{"abc"}, {"", "a"}), "bc");
    EXPECT_FALSE(ParameterGiven(Args{"abc"}, {}));
    EXPECT_EQ(ParameterValue(Args{"abc"}, {}), "");
}

// A lone empty argument and an argument past the limit match no option. The eleventh argument "-h"
// is dropped by ParseCommandLine at 10, so Help is not given.
TEST(CommandLine, EmptyAndSurplusArgumentsMatchNothing) {
    const Args empty = ParseCommandLine("\"\"", 10);
    ASSERT_EQ(empty.size(), 1u);
    const Args eleven = ParseCommandLine("a b c d e f g h i j -h", 10);
    for (const Option& option : kOptions) {
        EXPECT_FALSE(ParameterGiven(empty, option.spellings)) << option.shown();
        EXPECT_EQ(ParameterValue(empty, option.spellings), "") << option.shown();
        EXPECT_FALSE(ParameterGiven(eleven, option.spellings)) << option.shown();
    }
}

// ignoredArguments gives one message per argument that start-up does not use, in argument order.
// An unknown option gets the typo hint. A repeated value option is reported after the first one. A
// value of blanks only counts as empty. Arguments past the limit are reported too. Control
// characters are shown escaped, and password values are hidden. Repeated flags are not reported.
TEST(CommandLine, ArgumentsThatStartUpDoesNotUse) {
    struct Case {
        Args arguments;
        std::vector<std::string> expected;
    };
    // This suffix is shared by every message about an argument that matches no option.
    const std::string typo = " (options look like --port:N; see --help)";
    const Case cases[] = {
        {{"--port:2", "-B:57600", "/HEX:a.hex", "-e:b.eep", "--i", "/S", "-pwd:01 "}, {}},
        {{"--prot:3"}, {"korvid: ignored argument \"--prot:3\"" + typo}},
        {{"--port", "2"}, {"korvid: ignored argument \"--port\"" + typo, "korvid: ignored argument \"2\"" + typo}},
        {{"--port=2", "--version", "--dry-run", "--save:1", ""},
         {"korvid: ignored argument \"--port=2\"" + typo, "korvid: ignored argument \"--version\"" + typo,
          "korvid: ignored argument \"--dry-run\"" + typo, "korvid: ignored argument \"--save:1\"" + typo,
          "korvid: ignored argument \"\"" + typo}},
        {{"--port:1", "-p:2"}, {"korvid: ignored argument \"-p:2\" (--port: was given before; the first one counts)"}},
        {{"--port:", "--port:2"},
         {"korvid: ignored argument \"--port:\" (no value; the stored setting is used)",
          "korvid: ignored argument \"--port:2\" (--port: was given before; the first one counts)"}},
        {{"--hex:   "}, {"korvid: ignored argument \"--hex:   \" (no value; the stored setting is used)"}},
        {{"-s", "-s", "-i", "--interactive"}, {}},
        {{"-s", "-s", "-s", "-s", "-s", "-s", "-s", "-s", "-s", "-s", "--help", "--x"},
         {"korvid: ignored argument \"--help\" (only the first 10 arguments count)",
          "korvid: ignored argument \"--x\" (only the first 10 arguments count)"}},
        {{"--p\x1b[2J"}, {"korvid: ignored argument \"--p\\x1B[2J\"" + typo}},
        // A password never reaches the terminal, however it was ignored.
        {{"--password:3A 91 ", "-PWD:5C 07 "},
         {"korvid: ignored argument \"-PWD:(hidden)\" (--password: was given before; the first one counts)"}},
        {{"--passwrd:3A 91 "}, {"korvid: ignored argument \"--passwrd:(hidden)\"" + typo}},
        {{"-s", "-s", "-s", "-s", "-s", "-s", "-s", "-s", "-s", "-s", "/password:3A 91 "},
         {"korvid: ignored argument \"/password:(hidden)\" (only the first 10 arguments count)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(ignoredArguments(c.arguments, 10), c.expected);
    }
}

// Tests that set the process's own arguments leave none behind for the next test.
class ProcessArguments : public ::testing::Test {
protected:
    // Clearing the process's argument string means a later ParseCommandLine() with no parameters
    // sees no arguments.
    void TearDown() override { setArgumentString(""); }
};

// joinArguments and ParseCommandLine undo each other for each list, whether it has empty
// arguments, leading or trailing blanks, tabs or non-ASCII text. setArguments followed by
// ParseCommandLine() gives the same list back.
TEST_F(ProcessArguments, ArgumentsSurviveJoiningAndSplitting) {
    const Args cases[] = {
        {},
        {"--port:3", "-i"},
        {"--hex:/home/me/my image.hex", "two  blanks", " lead", "trail "},
        {"tab\there", "\t"},
        {"", "x", ""},
        {"--eep:/daten/größe €.eep"},
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
    };
    for (const Args& arguments : cases) {
        EXPECT_EQ(ParseCommandLine(joinArguments(arguments), 10), arguments) << joinArguments(arguments);

        // argv[0] holds the program name, and it is not among the expected arguments, so the
        // parsing leaves it out. The c_str pointers stay valid as long as arguments lives, which
        // covers the call.
        std::vector<const char*> argv{"korvid"};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        setArguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(ParseCommandLine(), arguments);
    }
    // The limit applies after joining, and a double quote cannot survive.
    EXPECT_EQ(ParseCommandLine(joinArguments(Args(11, "x")), 10).size(), 10u);
    // The quotes inside "say \"hi\"" are taken as grouping when split again, so the result is "say
    // hi".
    EXPECT_EQ(ParseCommandLine(joinArguments(Args{"say \"hi\""}), 10), Args{"say hi"});
}

TEST(CommandLine, HelpTextByteForByte) {
    // Each row: option column (22 wide), tabs, description column (19 wide) when there is one,
    // tabs, example.
    struct Row {
        const char* option;
        const char* description;
        const char* example;
    };
    const Row rows[] = {
        {"--help", nullptr, "this help  "},
        {"--port:<value>", "com port to use", "1, 2, etc."},
        {"--baud:<value>", "flash baud rate", "9600, ..., 115200"},
        {"--mhz:<value>", "processor speed", "..., 3686400, ..."},
        {"--hex:<value>", "hex/fls to download", "\"path to\\long file name.hex\""},
        {"--eep:<value>", "eep to download", "\"path to\\long file name.eep\""},
        {"--download:<value>", "do download", "0 or 1"},
        {"--verify:<value>", "do verify", "0 or 1"},
        {"--reset:<value>", "reset target", "0 or 1"},
        {"--password:<value>", "password to use", "password, e.g. \"3A 91 5C 07 D2\""},
        {"--interactive", nullptr, "interactive ui"},
        {"--save", nullptr, "save to ini file"},
    };
    // Each text must be shorter than its width, as every row here is. "--help" (6 characters)
    // padded to 22 gets 16 blanks.
    auto padded = [](std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    std::string expected = "Commandline options:\r\n\r\n";
    for (const Row& row : rows) {
        expected += padded(row.option, 22) + "\t";
        if (row.description) expected += padded(row.description, 19) + "\t";
        // A tab is always added before the example, so a row without a description has two tabs in
        // a row, as in "--help", 16 blanks, two tabs, then "this help  ".
        expected += std::string("\t") + row.example + "\r\n";
    }
    // Every line ends in CRLF, and the text closes with one more empty line, which the next check
    // confirms through its ending.
    expected += "\r\n";
    EXPECT_EQ(helpText(), expected);
    EXPECT_TRUE(helpText().ends_with("save to ini file\r\n\r\n"));
    EXPECT_EQ(kHelpTitle, "Parameter Help");
}

}  // namespace
