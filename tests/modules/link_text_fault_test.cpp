// Why a text is not a link: the part at fault, where it starts, and what is
// accepted there.
#include "link_text.h"
#include "link_text_fault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

TEST(LinkTextFault, EachBadTextHasItsFaultLocatedAndTheAcceptedFormsNamed) {
    const struct {
        const char *text, *fault;
    } cases[] = {
        {"",
         "the text is empty: a link is builtin, tcp:HOST[:PORT], rtuovertcp:HOST[:PORT] or rtu:"},
        {"COM1:", "\"COM1:\" at character 1 is no kind of link: a link is builtin, tcp:"},
        {"TCP:host", "\"TCP:\" at character 1 is written in capitals: write tcp:"},
        {"Builtin", "\"Builtin\" at character 1 is written in capitals: write builtin"},
        {"tcp:host,profil=wago-750-352",
         "\"profil=wago-750-352\" at character 10 is no option: a link takes ,profile=NAME, "
         "then ,unit=N, then ,timeout=MS"},
        {"tcp:host,Profile=adam-6224",
         "\"Profile=adam-6224\" at character 10 is written in capitals: option names are in "
         "small letters (profile=)"},
        {"tcp:host,timeout=500,profile=adam-6224",
         "\"profile=adam-6224\" at character 22 comes after timeout=: a link takes"},
        {"tcp:host,profile=a,profile=b", "\"profile=b\" at character 20 gives profile= twice"},
        {"tcp:host,timeout=500,unit=3", "\"unit=3\" at character 22 comes after timeout=:"},
        {"tcp:host,unit=0", "\"unit=0\" at character 10 is no unit: a slave address from 1 to 247"},
        {"rtu:/dev/ttyS0,unit=248", "\"unit=248\" at character 16 is no unit"},
        {"RTUOVERTCP:host",
         "\"RTUOVERTCP:\" at character 1 is written in capitals: write rtuovertcp:"},
        {"rtuovertcp:", "\"\" at character 12 names no host"},
        {"rtuovertcp:host,unit=3,profile=x", "\"profile=x\" at character 24 comes after unit=:"},
        {"tcp:host,profile=WAGO", "\"profile=WAGO\" at character 10 is no profile name"},
        {"tcp:host,timeout=0", "\"timeout=0\" at character 10 is no timeout: whole milliseconds"},
        {"tcp:host,5000", "\"5000\" at character 10 is no option"},
        {"tcp:", "\"\" at character 5 names no host"},
        {"tcp:host:", "\"host:\" at character 5 ends in ':' without a port"},
        {"tcp:host:70000", "\"host:70000\" at character 5 has a port that is none: a whole number "
                           "from 1 to 65535"},
        {"tcp:fe80::1", "\"fe80::1\" at character 5 has more than one ':': an IPv6 address goes "
                        "in brackets"},
        {"tcp:[::1", "\"[::1\" at character 5 opens an IPv6 address with '[' and never closes it"},
        {"tcp:ho st", "\"ho st\" at character 5 is no host name"},
        {"rtu:", "\"\" at character 5 names no serial device"},
        {"rtu:/dev/ttyS0,19200,X", "\"X\" at character 22 is no parity: N, E or O"},
        {"rtu:/dev/ttyS0,fast", "\"fast\" at character 16 is no baud rate"},
        {"rtu:/dev/ttyS0,19200,E,9", "\"9\" at character 24 is no number of data bits: 5 to 8"},
        {"rtu:/dev/ttyS0,19200,E,8,3", "\"3\" at character 26 is no number of stop bits: 1 or 2"},
        {"rtu:/dev/ttyS0,19200,E,8,1,1", "\"1\" at character 28 is one line setting too many"},
        {"rtu:/dev/ttyS0,19200,profile=isma-4u4a-h,baud=9600",
         "\"baud=9600\" at character 42 is no option"},
    };
    for (const auto &c : cases)
        EXPECT_THAT(rack::linkTextFault(c.text), HasSubstr(c.fault)) << c.text;
}

TEST(LinkTextFault, ALinkHasNone) {
    for (const char *text : {"builtin", "tcp:host", "tcp:[::1]:1502,profile=wago-750-352",
                             "rtu:/dev/ttyS0,9600,N,8,1,profile=isma-4u4a-h,timeout=300",
                             "rtuovertcp:host:4001,unit=3,timeout=300"})
        EXPECT_EQ(rack::linkTextFault(text), "") << text;
    EXPECT_THAT(rack::linkTextFault(std::string(rack::kMaxLinkText + 1, 'a')),
                HasSubstr("longer than 1024 characters"));
}

} // namespace
