// SPDX-License-Identifier: MIT
// The engine's progress indicator over a progress bar: the real bar created by program id and
// driven by a whole download to the simulated device, and a bar that lacks members or refuses
// values, which must never disturb the transfer.

#include "korvid/app/ProgressIndicatorBar.h"

#include "korvid/engine/clsKorvid.h"
#include "korvid/engine/modHexConv.h"
#include "korvid/serial/modCOMM.h"
#include "platform/com/Com.h"
#include "platform/window/Form.h"
#include "platform/window/QtBridge.h"
#include "platform/window/tests/GuiTest.h"
#include "tools/bootsim/testing/SimulatedDevice.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// A bar knowing only the names given; a put of Value always fails. Counts name lookups and
// records the last value put per member id.
struct FakeBar {
    // First member, so the object's address can serve as an IDispatch pointer whose first word is
    // the table; dispatch() relies on this.
    const com::IDispatchVtbl* vtbl;
    // Starts at 1 for the owner on the stack; the test expects it back at 1 once the adapter is
    // gone.
    std::uint32_t refs = 1;
    // The only names the bar knows, with their member ids; any other name is reported unknown.
    std::map<std::string, com::Dispid> names;
    // Counts calls to idsOfNames, which shows whether the adapter looks a name up again on each
    // put.
    int lookups = 0;
    int refusedPuts = 0;
    // The last value put to each member id; refused puts leave no entry.
    std::map<com::Dispid, std::int32_t> values;

    static FakeBar* of(void* self) { return static_cast<FakeBar*>(self); }
    // Answers only for IUnknown and IDispatch, counting a reference for each interface handed out.
    static com::HResult query(com::IUnknown* self, const com::Guid* iid, void** object) {
        if (*iid != com::IUnknown::kIid && *iid != com::IDispatch::kIid) return com::kNoInterface;
        ++of(self)->refs;
        *object = self;
        return com::kOk;
    }
    static std::uint32_t addRef(com::IUnknown* self) { return ++of(self)->refs; }
    static std::uint32_t release(com::IUnknown* self) { return --of(self)->refs; }  // lives on the stack
    static com::HResult typeInfoCount(com::IDispatch*, std::uint32_t* count) {
        *count = 0;
        return com::kOk;
    }
    static com::HResult typeInfo(com::IDispatch*, std::uint32_t, std::uint32_t, com::IUnknown**) {
        return com::kNotImplemented;
    }
    // Only the first name is looked up; an unknown one gets kDispidUnknown as its id along with
    // kUnknownName.
    static com::HResult idsOfNames(com::IDispatch* self, const com::Guid*, const char* const* names, std::uint32_t,
                                   std::uint32_t, com::Dispid* ids) {
        FakeBar& bar = *of(self);
        ++bar.lookups;
        const auto found = bar.names.find(names[0]);
        if (found == bar.names.end()) {
            ids[0] = com::kDispidUnknown;
            return com::kUnknownName;
        }
        ids[0] = found->second;
        return com::kOk;
    }
    static com::HResult invoke(com::IDispatch* self, com::Dispid id, const com::Guid*, std::uint32_t,
                               std::uint16_t flags, com::DispParams* params, com::RawVariant*, com::RawExcepInfo*,
                               std::uint32_t*) {
        FakeBar& bar = *of(self);
        // Accepts only a property put with exactly one argument; everything else is rejected
        // before any count changes.
        if (flags != com::kInvokePut || params->argCount != 1) return com::kInvalidArg;
        // count is checked first, so names["Value"] never inserts a missing key; every put to
        // Value is refused and counted.
        if (bar.names.count("Value") && id == bar.names["Value"]) {
            ++bar.refusedPuts;
            return com::kTypeMismatch;
        }
        bar.values[id] = reinterpret_cast<const com::Variant*>(&params->args[0])->toInt32();
        return com::kOk;
    }

    FakeBar() : vtbl(&kVtbl) {}
    com::Dispatch dispatch() {
        return com::Dispatch(com::Ptr<com::IDispatch>::share(reinterpret_cast<com::IDispatch*>(this)));
    }

    static const com::IDispatchVtbl kVtbl;
};
// The IUnknown three come first, then the four IDispatch entries, in the order com::IDispatchVtbl
// declares them.
const com::IDispatchVtbl FakeBar::kVtbl{{&FakeBar::query, &FakeBar::addRef, &FakeBar::release},
                                        &FakeBar::typeInfoCount,
                                        &FakeBar::typeInfo,
                                        &FakeBar::idsOfNames,
                                        &FakeBar::invoke};

TEST(ProgressIndicatorBar, MissingAndRefusingMembersAreIgnored) {
    FakeBar fake;
    // Min is known, Max is missing, and Value is known but refuses every put.
    fake.names = {{"Min", 11}, {"Value", 13}};
    {
        ProgressIndicatorBar progress(fake.dispatch());
        // 3000 puts in all; the checks below expect only 3 name lookups, so the adapter keeps each
        // id, including the failed lookup for Max.
        for (std::int32_t address = 0; address < 1000; ++address) {
            EXPECT_NO_THROW(progress.setProperty("Min", 0));
            EXPECT_NO_THROW(progress.setProperty("Max", 999));
            EXPECT_NO_THROW(progress.setProperty("Value", address));
        }
    }
    EXPECT_EQ(fake.values[11], 0);
    // Each of the 1000 puts to Value reaches the bar and is refused there, without throwing.
    EXPECT_EQ(fake.refusedPuts, 1000);
    EXPECT_EQ(fake.lookups, 3) << "each name is looked up once, a missing one too";
    EXPECT_EQ(fake.refs, 1u) << "the adapter released the bar";
}

// A bar with no object behind it must accept puts and do nothing.
TEST(ProgressIndicatorBar, EmptyBarIsANoOp) {
    ProgressIndicatorBar progress{com::Dispatch()};
    EXPECT_NO_THROW(progress.setProperty("Value", 1));
}

// A whole download: the engine drives the real bar, created by program id, once per byte.
TEST(ProgressIndicatorBar, DownloadDrivesTheBarToFull) {
    // The bar is created by its program id; autocaption makes it show the percentage as its
    // caption.
    auto form = win::Form::fromText(
        "[form frmTest]\nWidth = 3600\nHeight = 900\n\n[control pbStep]\n"
        "Class = \"CCRProgressBar.ccrpProgressBar\"\nLeft = 150\nTop = 150\nWidth = 3000\n"
        "Height = 255\n\n[properties pbStep]\nautocaption = 1\ncaption = \"0%\"\n",
        "test form");
    form->show();
    // Waits until the form is shown before its controls and their widgets are used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win::qt::widgetOf(form->handle())));
    com::Dispatch bar = form->control("pbStep");
    // The child widget named "bar" is the one whose repaints are counted.
    QWidget* view = win::qt::widgetOf(form->controlWindow("pbStep"))->findChild<QWidget*>("bar");
    ASSERT_NE(view, nullptr);
    wintest::PaintCounter paints(view);

    const std::string password = "3A 91 5C 07 D2 ";
    SimulatedDevice sim({"--device", "ATMega16", "--password", password, "--no-pace"});
    // Port 1, which Login receives below, leads to the simulated device; the map is cleared after
    // the engine is destroyed.
    modCOMM::setPortMap({{1, sim.path()}});
    {
        clsKorvid engine;
        std::string device, error;
        ASSERT_TRUE(engine.Login(1, 115200, 3686400, modHexConv::DeHex(password), device, error)) << error;
        // Built after Login, so the bar only sees the progress of the Flash call.
        ProgressIndicatorBar progress(bar);
        ASSERT_TRUE(engine.Flash(std::string(KORVID_ENGINE_FIXTURES) + "/table_m16.hex", "", error, &progress))
            << error;
        ASSERT_TRUE(engine.Reset(error)) << error;
    }
    modCOMM::setPortMap({});
    sim.stop();
    // Lets pending events, including repaints, run before the bar and its paint count are read.
    QApplication::processEvents();

    const std::int32_t max = bar.get("Max").toInt32();
    EXPECT_GT(max, 8000);
    // The download must end with the bar at its maximum.
    EXPECT_EQ(bar.get("Value").toInt32(), max);
    EXPECT_EQ(view->accessibleName().toStdString(), "100%");
    // Thousands of values, but a repaint only per new pixel or percent.
    EXPECT_GT(paints.count, 10);
    EXPECT_LT(paints.count, 400);
}

}  // namespace
