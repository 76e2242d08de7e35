// SPDX-License-Identifier: MIT
// A small server library for the runtime's tests: two classes, a dual interface, an event
// interface, optional and by-reference parameters and a property that raises an error.

#include "platform/com/Com.h"
#include "platform/com/tests/TestServer.h"

#include "base/EventPump.h"
#include "base/Failure.h"

namespace {

// The underlying type is fixed as int32 to match how enums travel; the values equal the Mode
// entries described below.
enum class Mode : std::int32_t { Plain = 0, Loud = 1 };

class Calc : public com::Object<Calc> {
public:
    std::int32_t value() { return m_value; }
    // The store happens before the notification, so anything reacting to "Value" reads the new
    // value.
    void setValue(std::int32_t value) {
        m_value = value;
        notifyChanged("Value");
    }
    std::int32_t add(std::int32_t a, std::int32_t b) { return a + b; }
    // Both parameters are non-const references, so both are in-out; the C client calls this as
    // slot 10 with two int32 pointers.
    void swap(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }
    // When the optional argument is left out, the member sees a missing variant and answers
    // "missing".
    std::string describe(const com::Variant& value) {
        if (value.isMissing()) return "missing";
        return std::string(com::typeName(value.type())) + ":" + value.toText();
    }
    // Function-try-block: broken never returns normally. It raises kBrokenNumber, which the C
    // client expects to see as the HResult 0x800A0000 | 1234.
    std::int32_t broken() try {
        KV_PROC;
        KV_STMT;
        kv::raise(testserver::kBrokenNumber, "Broken on purpose", "KorvidTest");
    }
    KV_RETHROW("Calc.Broken(Get)")
    void append(std::string& text, const std::string& suffix) { text += suffix; }
    // Raises Click; returns what the sinks made of the by-reference arguments.
    std::string fire(std::int16_t button) {
        // The name is put in a textAlloc buffer and passed by reference, so event sinks can
        // replace both it and button.
        std::string name = "start";
        char* text = com::textAlloc(name);
        raiseEvent(-600, {com::Variant::ref(button), com::Variant::refText(text)});
        // The result is read after every sink has run and before the buffer is freed; with no sink
        // changing anything, button 3 gives "3:start".
        std::string result = std::to_string(button) + ":" + std::string(com::textView(text));
        com::textFree(text);
        return result;
    }
    Mode mode() { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    double half(double x) { return x / 2; }
    bool negate(bool flag) { return !flag; }

    // initProperties and loadProperties give the same starting state: caption "Calc" and value 0
    // when a bag has no entry.
    void initProperties() override {
        m_caption = "Calc";
        m_value = 0;
    }
    void loadProperties(const com::Bag& bag) override {
        m_caption = bag.read("Caption", "Calc").toText();
        m_value = bag.read("Value", 0).toInt32();
    }
    // The defaults passed here are the same as those loadProperties reads with.
    void saveProperties(com::Bag& bag) const override {
        bag.write("Caption", m_caption, "Calc");
        bag.write("Value", m_value, 0);
    }
    std::string caption() { return m_caption; }
    void setCaption(std::string caption) {
        m_caption = std::move(caption);
        notifyChanged("Caption");
    }

private:
    std::int32_t m_value = 0;
    std::string m_caption = "Calc";
    Mode m_mode = Mode::Plain;
};

class Counter : public com::Object<Counter> {
public:
    std::int32_t next() { return ++m_count; }
    std::int32_t count() { return m_count; }
    void pump() { kv::processEvents(); }

private:
    std::int32_t m_count = 0;
};

com::TypeLibrary describeTestServer() {
    using com::Param;
    using com::VarType;
    // Parameter types and directions come from the bound member signatures. Each get/put pair
    // shares one id, for example 0x68030001 for Mode. Event parameters state their type and byRef
    // explicitly because there is no member to deduce them from.
    return com::Library("KorvidTest", testserver::kLibId, 2, 5, "Test server of the component runtime")
        .add(com::EnumDesc{"Mode", testserver::kModeEnum, {{"Plain", 0}, {"Loud", 1}}})
        .add(com::Interface(
                 "_Calc", testserver::kCalcIid,
                 com::InterfaceDual | com::InterfaceHidden | com::InterfaceNonExtensible | com::InterfaceAutomation)
                 .get<&Calc::value>(0, "Value", {}, com::MemberUiDefault)
                 .put<&Calc::setValue>(0, "Value")
                 .method<&Calc::add>(0x60030000, "Add", {Param("A"), Param("B").optional(10)})
                 .method<&Calc::swap>(0x60030001, "Swap", {Param("First"), Param("Second")})
                 .method<&Calc::describe>(0x60030002, "Describe", {Param("Value").optional()})
                 .get<&Calc::broken>(0x68030000, "Broken")
                 .method<&Calc::append>(0x60030003, "Append", {Param("Text"), Param("Suffix")})
                 .method<&Calc::fire>(0x60030004, "Fire", {Param("Button")})
                 .get<&Calc::mode>(0x68030001, "Mode")
                 .resultNamed("Mode")
                 .put<&Calc::setMode>(0x68030001, "Mode", {Param("value").named("Mode")})
                 .method<&Calc::half>(0x60030005, "Half", {Param("X")}, com::MemberHidden)
                 .method<&Calc::negate>(0x60030006, "Negate", {Param("Flag")})
                 .get<&Calc::caption>(-518, "Caption")
                 .put<&Calc::setCaption>(-518, "Caption"))
        .add(com::Interface("__Calc", testserver::kCalcEventsIid,
                            com::InterfaceDispatchOnly | com::InterfaceHidden | com::InterfaceNonExtensible)
                 .event(-600, "Click",
                        {Param("Button").of(VarType::Int16).byRef(), Param("Name").of(VarType::Text).byRef()})
                 .event(1, "Changed"))
        .add(com::Interface("_Counter", testserver::kCounterIid, com::InterfaceDual)
                 .method<&Counter::next>(0x60030000, "Next")
                 .get<&Counter::count>(0x68030000, "Count")
                 .method<&Counter::pump>(0x60030001, "Pump"))
        .add(com::Class<Calc>("Calc", testserver::kCalcClsid, "KorvidTest.Calc")
                 .implements("_Calc")
                 .events("__Calc")
                 .flags(com::ClassCanCreate | com::ClassControl)
                 .toolboxBitmap(30000)
                 .miscStatus(0x20191))
        .add(com::Class<Counter>("Counter", testserver::kCounterClsid, "KorvidTest.Counter").implements("_Counter"))
        .take();
}

}  // namespace

KORVID_COM_SERVER(describeTestServer)
