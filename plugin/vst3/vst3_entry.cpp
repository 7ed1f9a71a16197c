// The VST3 module's entry point: JUCE's factory (its entry renamed at compile time, see
// plugin/CMakeLists.txt) with each component it makes wrapped, so that a state the host hands
// back reaches JUCE's wrapper only once it is read within bounds and checked (vst3_state.hpp), and
// nothing JUCE throws while saving or restoring reaches the host. JUCE's edit controller reads
// no state, and everything else passes straight to JUCE's objects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <cstring>

#include "host_state.hpp"
#include "vst3_state.hpp"

// Puts a reference-counted layer between the host and JUCE's factory and components.
// GetPluginFactory calls the function declared here when no guarded factory exists and wraps what
// it returns; that factory's createInstance then wraps each object that answers to IComponent. A
// wrapped component keeps one pointer per interface and forwards through it, but setState copies
// the stream into a string, checks it and hands JUCE a memory stream of the result. Both wrappers
// start with a count of 1 and delete themselves at 0, which drops their references on JUCE's
// objects. Two things live outside the objects: the factory pointer, and the note setState leaves
// before JUCE's restore and clears after it.
extern "C" Steinberg::IPluginFactory* PLUGIN_API juce_GetPluginFactory();

namespace lumivox::plugin {
namespace {

using namespace Steinberg;

bool same_iid(const TUID a, const FUID& b) { return FUnknownPrivate::iidEqual(a, b.toTUID()); }

// JUCE's component seen through the state check: one object with every interface JUCE's has, as
// hosts expect of a component; interfaces of JUCE's own (its processor, by which its controller
// finds it) are JUCE's.
class GuardedComponent final : public Vst::IComponent,
                               public Vst::IAudioProcessor,
                               public Vst::IUnitInfo,
                               public Vst::IConnectionPoint,
                               public Vst::IProcessContextRequirements {
public:
    // Null when `made` lacks one of the interfaces.
    static GuardedComponent* wrap(FUnknown* made) {
        // The new object starts with one reference, which passes to the caller on success. The
        // caller keeps its own reference to `made`, since the wrapper's pointers take theirs
        // separately.
        auto* guarded = new GuardedComponent(made);
        // The forwarding methods use these pointers without a null test, so an object with any of
        // them empty must not leave this function.
        if (guarded->component && guarded->processor && guarded->units && guarded->connection &&
            guarded->requirements) {
            return guarded;
        }
        // Takes the count from 1 to 0, which deletes the wrapper and drops whatever interfaces it
        // did get. The destructor is private, so cleanup goes through release.
        guarded->release();
        return nullptr;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        FUnknown* ours = nullptr;
        // FUnknown is a base of all five interfaces, so a plain cast to it would be ambiguous.
        // Going through IComponent gives these three ids the same pointer each time, as hosts that
        // compare FUnknown pointers for identity need.
        if (same_iid(iid, FUnknown::iid) || same_iid(iid, IPluginBase::iid) || same_iid(iid, Vst::IComponent::iid)) {
            ours = static_cast<Vst::IComponent*>(this);
        } else if (same_iid(iid, Vst::IAudioProcessor::iid)) {
            ours = static_cast<Vst::IAudioProcessor*>(this);
        } else if (same_iid(iid, Vst::IUnitInfo::iid)) {
            ours = static_cast<Vst::IUnitInfo*>(this);
        } else if (same_iid(iid, Vst::IConnectionPoint::iid)) {
            ours = static_cast<Vst::IConnectionPoint*>(this);
        } else if (same_iid(iid, Vst::IProcessContextRequirements::iid)) {
            ours = static_cast<Vst::IProcessContextRequirements*>(this);
        }
        // An id not listed above is answered by JUCE's component, and this object's own count
        // stays as it was. An interface whose calls must pass through the wrapper therefore needs
        // a branch above as well as a base class.
        if (ours == nullptr) return component->queryInterface(iid, obj);
        addRef();
        *obj = ours;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override {
        // The result of the decrement is kept in a local because `references` is gone after the
        // delete, and because another thread may change the count in between.
        const uint32 left = --references;
        if (left == 0) delete this;
        return left;
    }

    // ---- IComponent: the state ----
    tresult PLUGIN_API setState(IBStream* state) override {
        if (state == nullptr) return kInvalidArgument;
        // Stays kResultFalse if anything below throws before JUCE's result is assigned.
        tresult result = kResultFalse;
        try {
            // Reading starts at the beginning wherever the host left the stream's position.
            state->seek(0, IBStream::kIBSeekSet, nullptr);
            // The bytes a read gives count even when it reports an error, as some hosts do at the end.
            const std::string bytes = read_stream_within(
                [state](char* to, int32 count) -> std::int64_t {
                    // Starts at zero so that a read which fails without setting it counts as no
                    // bytes.
                    int32 got = 0;
                    state->read(to, count, &got);
                    return got;
                },
                kMaxVst3StateBytes);
            Vst3StateCheck checked = check_vst3_component_state(bytes);
            // Must come before the component's setState, so that the note is there for the restore
            // which that call runs.
            note_host_container(checked.found);
            // The memory stream reads in place from checked.state and does not own it, so
            // `checked` is declared first and outlives `handed`.
            const IPtr<IBStream> handed =
                owned(new MemoryStream(checked.state.data(), static_cast<TSize>(checked.state.size())));
            result = component->setState(handed);
            // JUCE is still given checked.state when the container was refused, but the host is
            // told of failure whatever JUCE returned.
            if (checked.found == HostContainer::refused) result = kResultFalse;
        } catch (...) {
        }
        (void)take_host_container_note();  // a note no restore took is no one's
        return result;
    }
    tresult PLUGIN_API getState(IBStream* state) override {
        try {
            // JUCE writes straight into the host's stream, so bytes written before an exception
            // stay there; the result code alone tells the host that the save failed.
            return component->getState(state);
        } catch (...) {
            return kResultFalse;
        }
    }

    // ---- The rest, as JUCE's ----
    tresult PLUGIN_API initialize(FUnknown* context) override { return component->initialize(context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }
    tresult PLUGIN_API getControllerClassId(TUID id) override { return component->getControllerClassId(id); }
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return component->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override {
        return component->getBusCount(type, dir);
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override {
        return component->getBusInfo(type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& in, Vst::RoutingInfo& out) override {
        return component->getRoutingInfo(in, out);
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override {
        return component->activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API setActive(TBool state) override { return component->setActive(state); }

    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 ins, Vst::SpeakerArrangement* outputs,
                                          int32 outs) override {
        return processor->setBusArrangements(inputs, ins, outputs, outs);
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override {
        return processor->getBusArrangement(dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return processor->canProcessSampleSize(size); }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override { return processor->setupProcessing(setup); }
    tresult PLUGIN_API setProcessing(TBool state) override { return processor->setProcessing(state); }
    // Called on the host's audio thread, so the forwarding adds no lock, allocation or copy.
    tresult PLUGIN_API process(Vst::ProcessData& data) override { return processor->process(data); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo(int32 index, Vst::UnitInfo& info) override {
        return units->getUnitInfo(index, info);
    }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo(int32 index, Vst::ProgramListInfo& info) override {
        return units->getProgramListInfo(index, info);
    }
    tresult PLUGIN_API getProgramName(Vst::ProgramListID list, int32 index, Vst::String128 name) override {
        return units->getProgramName(list, index, name);
    }
    tresult PLUGIN_API getProgramInfo(Vst::ProgramListID list, int32 index, Vst::CString attribute,
                                      Vst::String128 value) override {
        return units->getProgramInfo(list, index, attribute, value);
    }
    tresult PLUGIN_API hasProgramPitchNames(Vst::ProgramListID list, int32 index) override {
        return units->hasProgramPitchNames(list, index);
    }
    tresult PLUGIN_API getProgramPitchName(Vst::ProgramListID list, int32 index, int16 pitch,
                                           Vst::String128 name) override {
        return units->getProgramPitchName(list, index, pitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit(Vst::UnitID id) override { return units->selectUnit(id); }
    tresult PLUGIN_API getUnitByBus(Vst::MediaType type, Vst::BusDirection dir, int32 bus, int32 channel,
                                    Vst::UnitID& unit) override {
        return units->getUnitByBus(type, dir, bus, channel, unit);
    }
    tresult PLUGIN_API setUnitProgramData(int32 list_or_unit, int32 index, IBStream* data) override {
        return units->setUnitProgramData(list_or_unit, index, data);
    }

    tresult PLUGIN_API connect(IConnectionPoint* other) override { return connection->connect(other); }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override { return connection->disconnect(other); }
    tresult PLUGIN_API notify(Vst::IMessage* message) override { return connection->notify(message); }

    uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    // Each pointer queries `made` for its interface and holds a reference if it gets one, or stays
    // null if not; wrap tests for that.
    explicit GuardedComponent(FUnknown* made)
        : component(made), processor(made), units(made), connection(made), requirements(made) {}
    ~GuardedComponent() = default;

    // The initial 1 is the reference of whoever called wrap. It is atomic because hosts may add
    // and release references from different threads.
    std::atomic<uint32> references{1};
    FUnknownPtr<Vst::IComponent> component;
    FUnknownPtr<Vst::IAudioProcessor> processor;
    FUnknownPtr<Vst::IUnitInfo> units;
    FUnknownPtr<Vst::IConnectionPoint> connection;
    FUnknownPtr<Vst::IProcessContextRequirements> requirements;
};

// JUCE's factory, making guarded components. One for the module, as JUCE's is: each call of the
// entry point takes a reference, and the last release lets JUCE's go.
class GuardedFactory final : public IPluginFactory3 {
public:
    explicit GuardedFactory(IPluginFactory* made) : juce(made) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // The factory interfaces form a single chain of inheritance, so one pointer serves all
        // four ids. Unlike the component, this object refuses any other id instead of asking JUCE.
        if (same_iid(iid, FUnknown::iid) || same_iid(iid, IPluginFactory::iid) || same_iid(iid, IPluginFactory2::iid) ||
            same_iid(iid, IPluginFactory3::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    // Defined below the class because it needs the `factory` pointer, which is declared after it.
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return juce->getFactoryInfo(info); }
    // Count and class infos are JUCE's own, so the class ids a host reads here are the ones
    // createInstance passes on unchanged.
    int32 PLUGIN_API countClasses() override { return juce->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override { return juce->getClassInfo(index, info); }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        return juce->getClassInfo2(index, info);
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        return juce->getClassInfoUnicode(index, info);
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override { return juce->setHostContext(context); }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        void* made = nullptr;
        try {
            // With kResultOk but no object, the caller gets kResultOk and a null *obj.
            if (const tresult r = juce->createInstance(cid, iid, &made); r != kResultOk || made == nullptr) return r;
            // Takes over the reference createInstance gave, without adding one, so every way out
            // of this block releases it.
            const IPtr<FUnknown> instance = owned(static_cast<FUnknown*>(made));
            // The choice rests on the interface the object answers to, not on the class id.
            if (!FUnknownPtr<Vst::IComponent>(instance)) {
                instance->addRef();  // the controller, and anything else, as JUCE made it
                *obj = made;
                return kResultOk;
            }
            GuardedComponent* guarded = GuardedComponent::wrap(instance);
            if (guarded == nullptr) return kNoInterface;
            TUID wanted;
            // The iid is typed as a character pointer but holds the 16 raw bytes of an id, which
            // may include zeros, so it is copied by size and not as a string.
            std::memcpy(wanted, iid, sizeof wanted);
            const tresult r = guarded->queryInterface(wanted, obj);
            // Drops wrap's reference. After a query the wrapper answered itself, the count goes 1,
            // 2, 1 and the host owns what is left; after a failed query it goes 1, 0 and the
            // wrapper is deleted.
            guarded->release();
            return r;
        } catch (...) {
            return kOutOfMemory;
        }
    }

private:
    ~GuardedFactory() = default;

    std::atomic<uint32> references{1};
    FUnknownPtr<IPluginFactory3> juce;
};

// Holds no reference itself; it is null whenever no guarded factory is alive.
GuardedFactory* factory = nullptr;

uint32 PLUGIN_API GuardedFactory::release() {
    const uint32 left = --references;
    if (left == 0) {
        // Cleared before the delete so that the next GetPluginFactory call builds a new factory
        // and does not return a dead one.
        if (factory == this) factory = nullptr;
        delete this;
    }
    return left;
}

}  // namespace
}  // namespace lumivox::plugin

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    using namespace lumivox::plugin;
    if (factory != nullptr) {
        // Two calls give a count of 2, so the factory lives until both callers have released it.
        factory->addRef();
        return factory;
    }
    Steinberg::IPluginFactory* juce = juce_GetPluginFactory();
    if (juce == nullptr) return nullptr;
    // The count of 1 it starts with belongs to this first caller, so no addRef is needed here.
    factory = new GuardedFactory(juce);
    // Has to follow the construction: until the guarded factory has its reference, this one may be
    // all that keeps JUCE's factory alive.
    juce->release();  // the guarded factory holds its own reference
    return factory;
}
