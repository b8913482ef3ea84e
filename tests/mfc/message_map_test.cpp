// Message maps: a command goes to the first entry for its identifier and
// notification code, the derived class's before its base's; anything else is
// left unhandled.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BaseTarget : public CCmdTarget {
public:
    std::vector<std::string> calls;

protected:
    afx_msg void OnFirst() { calls.push_back("Base::OnFirst"); }
    afx_msg void OnSecond() { calls.push_back("Base::OnSecond"); }
    afx_msg void OnCommandRange() { calls.push_back("Base::OnCommandRange"); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
ON_BN_CLICKED(10, OnFirst)
ON_BN_CLICKED(11, OnSecond)
ON_COMMAND(20, OnCommandRange)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
protected:
    afx_msg void OnSecondOwn() { calls.push_back("Derived::OnSecondOwn"); }
    afx_msg void OnThird() { calls.push_back("Derived::OnThird"); }
    afx_msg void OnEditChange() { calls.push_back("Derived::OnEditChange"); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
ON_BN_CLICKED(11, OnSecondOwn)
ON_BN_CLICKED(12, OnThird)
ON_CONTROL(EN_CHANGE, 30, OnEditChange)
END_MESSAGE_MAP()

struct RouteCase {
    UINT id;
    int code;
    const char *handler; // nullptr: not handled
};

TEST(MessageMapTest, RoutesThroughTheDerivedMapThenTheBase) {
    const RouteCase cases[] = {
        {10, BN_CLICKED, "Base::OnFirst"},        // only the base has it
        {11, BN_CLICKED, "Derived::OnSecondOwn"}, // the derived entry wins
        {12, BN_CLICKED, "Derived::OnThird"},     // only the derived has it
        {20, BN_CLICKED, "Base::OnCommandRange"}, // ON_COMMAND takes a click
        {30, EN_CHANGE, "Derived::OnEditChange"}, // another notification
        {13, BN_CLICKED, nullptr},                // unknown identifier
        {10, EN_CHANGE, nullptr},                 // known identifier, other code
        {30, BN_CLICKED, nullptr},
    };
    for (const RouteCase &c : cases) {
        DerivedTarget target;
        BOOL handled = target.OnCmdMsg(c.id, c.code);
        SCOPED_TRACE("id " + std::to_string(c.id) + " code " + std::to_string(c.code));
        if (c.handler != nullptr) {
            EXPECT_TRUE(handled);
            EXPECT_EQ(target.calls, std::vector<std::string>{c.handler});
        } else {
            EXPECT_FALSE(handled);
            EXPECT_TRUE(target.calls.empty());
        }
    }
}

TEST(MessageMapTest, BaseAloneKeepsItsOwnHandlers) {
    BaseTarget target;
    EXPECT_TRUE(target.OnCmdMsg(11, BN_CLICKED));
    EXPECT_FALSE(target.OnCmdMsg(12, BN_CLICKED));
    EXPECT_EQ(target.calls, std::vector<std::string>{"Base::OnSecond"});
}

} // namespace
