// SPDX-License-Identifier: MIT
// Late binding, vtable calls, events, persistence and unloading against the test server,
// activated without registration through the manifest beside this test program.

#include "platform/com/Com.h"
#include "platform/com/tests/TestServer.h"

#include "base/EventPump.h"
#include "base/tests/ExpectFailure.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

using com::Variant;

namespace {

// Tests never see the user's registry: a registry that does not exist.
const bool g_isolated = [] {
    // Runs during static initialization, before main and before any test. The last argument 1
    // replaces any value already in the environment, so activation has to come from the manifest
    // beside the program.
    setenv("KORVID_REGISTRY", "/nonexistent/korvid-test/registry", 1);
    return true;
}();

// Creates the class by its program id and wraps it for late-bound calls. Each Invoke test starts
// from a fresh object, so state set by one test does not carry into another.
com::Dispatch newCalc() { return com::Dispatch(com::createObject("KorvidTest.Calc")); }

TEST(Activation, FindsClassesInTheManifestByProgramIdOrClassId) {
    // One class is looked up three ways: by its exact program id, by the same id in other letter
    // case, and by its class id in braces. All three must resolve to the same entry.
    for (const char* name : {"KorvidTest.Calc", "korvidtest.calc", "{D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}"}) {
        auto location = com::findClass(name);
        ASSERT_TRUE(location) << name;
        EXPECT_TRUE(location->fromManifest);
        EXPECT_EQ(location->clsid, testserver::kCalcClsid);
        // Only the file names are compared, so the check does not depend on how the manifest's
        // path is spelled or resolved.
        EXPECT_EQ(location->library.filename(), std::filesystem::path(TESTSERVER_PATH).filename());
        EXPECT_TRUE(com::createObject(name)) << name;
    }
    // Each Next call returns the running count, so two calls give 1 and 2, and Count then reads 2.
    com::Dispatch counter(com::createObject("KorvidTest.Counter"));
    EXPECT_EQ(counter.call("Next").toInt32(), 1);
    EXPECT_EQ(counter.call("Next").toInt32(), 2);
    EXPECT_EQ(counter.get("Count").toInt32(), 2);
}

TEST(Activation, UnknownClassIsNotRegistered) {
    // Uses try/catch rather than EXPECT_FAILURE so the whole description, which names the missing
    // program id, can be compared exactly.
    try {
        com::createObject("KorvidTest.Nothing");
        FAIL() << "created an unknown class";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), com::kErrCantCreateObject);
        EXPECT_EQ(failure.description(), "Class not registered: KorvidTest.Nothing");
    }
    // A well-formed class id that no manifest lists fails with the same number as an unknown
    // program id.
    EXPECT_FAILURE(com::createObject(com::guid("{00000000-1111-2222-3333-444444444444}")), com::kErrCantCreateObject,
                   "Korvid");
}

// One row of the Add table. The name labels the row through SCOPED_TRACE.
struct CallCase {
    const char* name;
    std::vector<Variant> args;
    std::int32_t expected;  // result, or the error number when failing
    bool fails;
};

TEST(Invoke, ConvertsDefaultsAndRefusesBadArguments) {
    com::Dispatch calc = newCalc();
    // Worked rows: {5} gives 15, so the omitted second argument defaults to 10. {"5", 2.5} gives 7
    // because the text becomes 5 and 2.5 rounds to the even 2. {true, 1} gives 0 because True
    // converts to -1. A Variant::missing() in the required first position counts as not given.
    const CallCase cases[] = {
        {"both given", {5, 7}, 12, false},
        {"optional left out takes its default", {5}, 15, false},
        {"missing marker takes the default", {5, Variant::missing()}, 15, false},
        {"text and double convert, halves to even", {"5", 2.5}, 7, false},
        {"Boolean true is -1", {true, 1}, 0, false},
        {"text that is no number", {"five", 1}, kv::ErrTypeMismatch, true},
        {"out of the 32-bit range", {3e10, 1}, kv::ErrOverflow, true},
        {"too many arguments", {1, 2, 3}, com::kErrArgumentCount, true},
        {"required argument missing", {}, com::kErrArgumentNotOptional, true},
        {"required argument given as missing", {Variant::missing(), 1}, com::kErrArgumentNotOptional, true},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            // Failing rows check only the error number and the source "Korvid", not the
            // description.
            EXPECT_FAILURE(calc.call("Add", c.args), c.expected, "Korvid");
        } else {
            Variant result = calc.call("Add", c.args);
            // A successful result must come back typed as Int32, not merely convert to the right
            // number.
            EXPECT_EQ(result.type(), com::VarType::Int32);
            EXPECT_EQ(result.toInt32(), c.expected);
        }
    }
    // Unknown names and assigning to a method both report kErrNoSuchMember, so a method cannot be
    // written as a property.
    EXPECT_FAILURE(calc.call("NoSuchMember"), com::kErrNoSuchMember, "Korvid");
    EXPECT_FAILURE(calc.put("Add", 1), com::kErrNoSuchMember, "Korvid");
}

TEST(Invoke, PropertiesDefaultMemberEnumsAndNames) {
    com::Dispatch calc = newCalc();
    // Property names match without regard to case: the value is set as "Value" and read back as
    // "value".
    calc.put("Value", 42);
    EXPECT_EQ(calc.get("value").toInt32(), 42);
    // A variant holding the object converts through its default member.
    EXPECT_EQ(Variant(calc.get()).toText(), "42");
    calc.put("Mode", 1);
    EXPECT_EQ(calc.get("Mode").toInt32(), 1);
    // The text "3" is converted to a number before the call, and the result comes back as the
    // Double 1.5.
    EXPECT_EQ(calc.call("Half", {"3"}).toDouble(), 1.5);
    // Negate returns a Bool, and for 0 that Bool is True.
    EXPECT_EQ(calc.call("Negate", {0}).type(), com::VarType::Bool);
    EXPECT_TRUE(calc.call("Negate", {0}).toBool());

    // Calls getIDsOfNames directly through the vtable. The first name is the member and the rest
    // are its parameters, whose ids are their zero-based positions, so "b" maps to 1 and "A" to 0.
    // The member's own id is checked against the value the server assigns.
    const char* names[] = {"Add", "b", "A"};
    com::Dispid ids[3]{};
    EXPECT_EQ(calc.get()->vtbl->getIDsOfNames(calc.get(), &com::kNullGuid, names, 3, 0, ids), com::kOk);
    EXPECT_EQ(ids[0], 0x60030000);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);
}

TEST(Invoke, ByReferenceArgumentsChangeTheCallersValues) {
    com::Dispatch calc = newCalc();
    // Variant::ref points the arguments at these locals, so the server's writes land in a and b
    // when the call returns.
    std::int32_t a = 1, b = 2;
    calc.call("Swap", {Variant::ref(a), Variant::ref(b)});
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);

    // References of another type are converted there and back.
    std::int16_t small = 7;
    // holder starts as the Text "9". small receives 9 converted to int16, while holder ends up as
    // the Int32 7, taking the type the server wrote.
    Variant holder("9");
    calc.call("Swap", {Variant::ref(small), Variant::ref(holder)});
    EXPECT_EQ(small, 9);
    EXPECT_EQ(holder.type(), com::VarType::Int32);
    EXPECT_EQ(holder.toInt32(), 7);

    // A by-value argument for a by-reference parameter is allowed; nothing flows back.
    EXPECT_NO_THROW(calc.call("Swap", {1, 2}));

    // The buffer comes from textAlloc so the server may replace it through the reference. textFree
    // then releases whatever text points to after the call.
    char* text = com::textAlloc("abc");
    // The appended text contains a multibyte UTF-8 character and a newline, and both must arrive
    // unchanged.
    calc.call("Append", {Variant::refText(text), "dé\n"});
    EXPECT_EQ(com::textView(text), "abcdé\n");
    com::textFree(text);

    // A value that does not fit the caller's variable is an overflow, not a silent cut.
    std::int16_t tooSmall = 1;
    std::int32_t big = 100000;
    // The swap would write 100000 into an int16 variable, which is outside its range, so the call
    // fails with ErrOverflow.
    EXPECT_FAILURE(calc.call("Swap", {Variant::ref(tooSmall), Variant::ref(big)}), kv::ErrOverflow, "Korvid");
}

TEST(Invoke, OptionalVariantSeesMissing) {
    com::Dispatch calc = newCalc();
    // Leaving out the optional Variant parameter and passing Variant::missing() look the same to
    // the server. Values that are given are reported with their type name.
    EXPECT_EQ(calc.call("Describe").toText(), "missing");
    EXPECT_EQ(calc.call("Describe", {Variant::missing()}).toText(), "missing");
    EXPECT_EQ(calc.call("Describe", {5}).toText(), "int32:5");
    EXPECT_EQ(calc.call("Describe", {"x"}).toText(), "text:x");
}

// Wraps the failing property read in a host procedure so the failure's source gains a host frame.
// The name given to KV_RETHROW is put in front of the server's own source chain.
std::int32_t readBroken(const com::Dispatch& calc) try {
    KV_PROC;
    KV_STMT;
    return calc.get("Broken").toInt32();
}
KV_RETHROW("Host.ReadBroken")

TEST(Invoke, ServerFailuresCrossWithNumberDescriptionAndSource) {
    com::Dispatch calc = newCalc();
    try {
        readBroken(calc);
        FAIL() << "no failure";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), testserver::kBrokenNumber);
        EXPECT_EQ(failure.description(), "Broken on purpose");
        EXPECT_EQ(failure.source(), "Host.ReadBroken(1):Calc.Broken(Get)(1):KorvidTest");
    }

    // The same failure through the vtable slot: result code plus the thread's error record.
    using GetInt32 = com::HResult (*)(com::IDispatch*, std::int32_t*);
    // Calls slot 12, the Broken getter, directly. It returns a failure result code instead of
    // throwing, and the details stay in the thread's error record.
    auto broken = reinterpret_cast<GetInt32>(com::slotsOf(calc.get())[12]);
    std::int32_t value = 0;
    com::HResult result = broken(calc.get(), &value);
    EXPECT_EQ(result, com::resultFromNumber(testserver::kBrokenNumber));
    // throwIfFailed rebuilds the failure from that record. Its source has no host frame because no
    // host procedure wrapped this call.
    EXPECT_FAILURE(com::throwIfFailed(result), testserver::kBrokenNumber, "Calc.Broken(Get)(1):KorvidTest");
}

TEST(Invoke, VtableSlotsFollowTheDescription) {
    auto library = com::typeLibraryOf("KorvidTest.Calc");
    const com::InterfaceDesc* calcInterface = library->findInterface("_Calc");
    ASSERT_TRUE(calcInterface);
    const com::MemberDesc* add = calcInterface->findByName("Add");
    // The slot is derived from the member's position in the type description, offset by
    // kFirstOwnSlot. Moving members in the description therefore moves the slots.
    int slot = com::kFirstOwnSlot + static_cast<int>(add - calcInterface->members.data());
    EXPECT_EQ(slot, 9);

    com::Dispatch calc = newCalc();
    using AddSlot = com::HResult (*)(com::IDispatch*, std::int32_t, std::int32_t, std::int32_t*);
    std::int32_t sum = 0;
    // Through its vtable slot, Add takes plain ints and writes the sum through the out pointer: 40
    // + 2 = 42.
    EXPECT_EQ(reinterpret_cast<AddSlot>(com::slotsOf(calc.get())[slot])(calc.get(), 40, 2, &sum), com::kOk);
    EXPECT_EQ(sum, 42);

    using AppendSlot = com::HResult (*)(com::IDispatch*, char**, const char*);
    com::Text text("x");
    // release hands the buffer over as a raw pointer so the slot can replace it through char**.
    // adopt then takes ownership of whatever pointer the slot left there.
    char* raw = text.release();
    com::Text suffix("yz");
    // Slot 13 is Append: it takes the text by reference and the suffix by value.
    EXPECT_EQ(reinterpret_cast<AppendSlot>(com::slotsOf(calc.get())[13])(calc.get(), &raw, suffix.get()), com::kOk);
    text = com::Text::adopt(raw);
    EXPECT_EQ(text.view(), "xyz");
}

TEST(Events, SinkReceivesIdAndArgumentsAndItsChangesFlowBack) {
    com::Dispatch calc = newCalc();
    std::vector<std::string> seen;
    com::Ptr<com::IDispatch> sink = com::makeDispatchObject(
        testserver::kCalcEventsIid, [&](com::Dispid id, std::uint16_t, std::vector<Variant>& args, Variant*) {
            seen.push_back(std::to_string(id) + ":" + args.at(0).toText() + ":" + args.at(1).toText());
            args[0].assign(Variant(7));
            args[1].assign(Variant("changed"));
        });
    {
        // The connection lasts only for this block, and its destructor disconnects the sink.
        com::Connection connection(calc.get(), testserver::kCalcEventsIid, sink.unknown());
        // Fire returns its arguments as the sink left them, so "7:changed" shows that the changes
        // flowed back.
        EXPECT_EQ(calc.call("Fire", {3}).toText(), "7:changed");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "-600:3:start");
    }
    // After disconnection, Fire returns its own values and the sink records nothing more.
    EXPECT_EQ(calc.call("Fire", {3}).toText(), "3:start");
    EXPECT_EQ(seen.size(), 1u);

    // Connecting with an interface id the object does not fire is refused with ErrInvalidCall.
    EXPECT_FAILURE(com::Connection(calc.get(), testserver::kCounterIid, sink.unknown()), kv::ErrInvalidCall, "Korvid");
}

// Counts pump calls, so the test can see which calls inside the server reached the host's pump.
int g_pumped = 0;
void countPump() { ++g_pumped; }

// Every shared object links base/ statically; the pump the host sets must still be the one a
// server library runs.
TEST(EventPump, TheHostsPumpRunsInsideAServerLibrary) {
    com::Dispatch counter(com::createObject("KorvidTest.Counter"));
    // With no pump set, Pump in the server calls nothing, so the count stays 0.
    counter.call("Pump");
    EXPECT_EQ(g_pumped, 0);
    kv::setEventPump(&countPump);
    counter.call("Pump");
    counter.call("Pump");
    // Resetting the pump to nullptr stops further calls, so the count stays at 2 after the last
    // Pump.
    kv::setEventPump(nullptr);
    EXPECT_EQ(g_pumped, 2);
    counter.call("Pump");
    EXPECT_EQ(g_pumped, 2);
}

TEST(Persistence, ChangeReportsSaveOnlyNonDefaultsAndLoadKeysWithoutCase) {
    com::Ptr<com::IDispatch> object = com::createObject("KorvidTest.Calc");
    com::Dispatch calc(object);
    std::vector<std::string> changed;
    com::Ptr<com::IPropertyChangeSink> changeSink =
        com::makePropertyChangeSink([&](std::string_view key) { changed.emplace_back(key); });
    // The connection is made before any change, so every put below is reported.
    com::Connection connection(object.unknown(), com::IPropertyChangeSink::kIid, changeSink.unknown());

    // initControl gives the properties their defaults. With every property at its default,
    // saveControl writes nothing.
    com::initControl(object.unknown());
    EXPECT_TRUE(com::saveControl(object.unknown()).empty());

    calc.put("Caption", "Start \"now\"");
    // Setting Value to 0 is reported as a change but is not saved, since it equals the default.
    // Only Caption appears in the saved text, with its quotes escaped as \".
    calc.put("Value", 0);
    EXPECT_EQ(changed, (std::vector<std::string>{"Caption", "Value"}));
    com::PropertyBag saved = com::saveControl(object.unknown());
    EXPECT_EQ(saved.toText(), "Caption = \"Start \\\"now\\\"\"\n");

    // The keys are spelled in other letter cases than the property names, and loading still
    // matches them.
    auto stored = std::make_shared<com::PropertyBag>(com::PropertyBag::fromText("caption = \"Go\"\nVALUE = 5\n"));
    com::loadControl(object.unknown(), stored);
    EXPECT_EQ(calc.get("Caption").toText(), "Go");
    EXPECT_EQ(calc.get("Value").toInt32(), 5);

    com::Ptr<com::IDispatch> counter = com::createObject("KorvidTest.Counter");
    // The counter has no persistence interface, so saving it fails with kErrNoSuchInterface.
    EXPECT_FAILURE(com::saveControl(counter.unknown()), com::kErrNoSuchInterface, "Korvid");
}

TEST(Lifetime, ObjectsKeepTheLibraryLoadedUntilReleased) {
    // Unloads anything left over from earlier tests so the counts below start from a known state.
    com::freeUnusedLibraries();
    auto isLoaded = [] {
        // RTLD_NOLOAD returns a handle only if the library is already loaded and never loads it.
        // dlclose gives back the reference that handle took.
        void* handle = dlopen(TESTSERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    {
        com::Ptr<com::IDispatch> calc = com::createObject("KorvidTest.Calc");
        com::Ptr<com::IDispatch> second = calc;
        EXPECT_TRUE(isLoaded());
        // Two owners of one object keep its library loaded, so nothing is freed.
        EXPECT_EQ(com::freeUnusedLibraries(), 0u);
        EXPECT_TRUE(isLoaded());
        // AddRef and Release return the counts: two owners, then one.
        EXPECT_EQ(calc.unknown()->vtbl->addRef(calc.unknown()), 3u);
        EXPECT_EQ(calc.unknown()->vtbl->release(calc.unknown()), 2u);
    }
    {
        // Only the class object is held here, with no instance created from it.
        com::Ptr<com::IClassFactory> factory = com::getClassObject("KorvidTest.Counter");
        EXPECT_EQ(com::freeUnusedLibraries(), 0u) << "a held class object keeps its library";
    }
    // Once both blocks have released everything, exactly one library is unloaded and dlopen no
    // longer finds it.
    EXPECT_EQ(com::freeUnusedLibraries(), 1u);
    EXPECT_FALSE(isLoaded());
    EXPECT_TRUE(com::createObject("KorvidTest.Calc")) << "loads again on demand";
}

}  // namespace
