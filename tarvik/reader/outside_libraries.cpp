#include "tarvik/reader/outside_libraries.h"

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/dynamic_library.h"
#include "platform/kit_trace.h"

using kit::platform::DynamicLibrary;

namespace {

// A library and the entry points taken from it, published as one.
template <typename EntryPoints>
struct Binding {
    DynamicLibrary library;
    EntryPoints entry;
};

Binding<PteidEntryPoints> g_pteid;
Binding<SpeEntryPoints> g_spe;
Binding<KelpraEntryPoints> g_kelpra;


// An SPE or list library, once loaded, stays loaded until the process ends:
// it may run a thread of its own, which a later load (of another file, or
// one that lacks an entry point) must not unload under it.
void keep_loaded(std::string_view name) {
    const std::string file = kit::platform::library_file_name(name);
    if (void* again = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(again);
}

template <typename EntryPoints>
void publish(Binding<EntryPoints>& target, DynamicLibrary library, const EntryPoints& entry) {
    target.entry = {};
    target.library = std::move(library);
    target.entry = entry;
}

}  // namespace

const PteidEntryPoints& pteid_entry_points() { return g_pteid.entry; }
const SpeEntryPoints& spe_entry_points() { return g_spe.entry; }
const KelpraEntryPoints& kelpra_entry_points() { return g_kelpra.entry; }

int load_mw_portugal_dll() {
    constexpr const char* kName = "load_mw_portugal_dll";
    DynamicLibrary library("pteidlib.dll", kName);
    if (!library.loaded()) {
        kit::trace(kName, "LoadLibrary(pteidlib.dll) failed...");
        return -2;
    }
    PteidEntryPoints bound;
    bound.PTEID_GetID = library.function<PTEID_GetID_t>("PTEID_GetID");
    if (!bound.PTEID_GetID) return kit::trace(kName, "LoadLibrary(pteidlib.dll) PTEID_GetID failed..."), -1;
    bound.PTEID_GetPic = library.function<PTEID_GetPic_t>("PTEID_GetPic");
    if (!bound.PTEID_GetPic) return kit::trace(kName, "LoadLibrary(pteidlib.dll) T_PTEID_GetPic failed..."), -1;
    bound.PTEID_Init = library.function<PTEID_Init_t>("PTEID_Init");
    if (!bound.PTEID_Init) return kit::trace(kName, "LoadLibrary(pteidlib.dll) T_PTEID_Init failed..."), -1;
    bound.PTEID_Exit = library.function<PTEID_Exit_t>("PTEID_Exit");
    if (!bound.PTEID_Exit) return kit::trace(kName, "LoadLibrary(pteidlib.dll) pt_exit failed..."), -1;
    publish(g_pteid, std::move(library), bound);
    return 0;
}

int load_spe_reader_dll(const char* name) {
    constexpr const char* kName = "load_spe_reader_dll";
    kit::trace(kName, "ENTERING:");
    if (!name) return -1;
    DynamicLibrary library(name, kName);
    if (!library.loaded()) return -1;
    keep_loaded(name);
    kit::trace(kName, "Library loaded: %s", name);
    SpeEntryPoints bound;
    bound.SCR_Init = library.function<SCR_Init_t>("SCR_Init");
    if (!bound.SCR_Init) return -2;
    kit::trace(kName, "Got address of function: SCR_Init");
    bound.SCR_VerifyPIN = library.function<SCR_VerifyPIN_t>("SCR_VerifyPIN");
    if (!bound.SCR_VerifyPIN) return -3;
    kit::trace(kName, "Got address of function: SCR_VerifyPIN");
    bound.SCR_ChangePIN = library.function<SCR_ChangePIN_t>("SCR_ChangePIN");
    if (!bound.SCR_ChangePIN) return -4;
    kit::trace(kName, "Got address of function: SCR_ChangePIN");
    publish(g_spe, std::move(library), bound);
    kit::trace(kName, "EXITING: ");
    return 0;
}

int load_kelpra0001_dll() {
    constexpr const char* kName = "load_kelpra0001_dll";
    constexpr const char* kFile = "kelpra001.dll";
    DynamicLibrary library(kFile, kName);
    if (!library.loaded()) {
        kit::trace(kName, "ERROR in load_kelpra0001_dll() while calling LoadLibrary()");
        return -1;
    }
    keep_loaded(kFile);
    KelpraEntryPoints bound;
    bound.getxmlsupportedspescreaders = library.function<getxmlsupportedspescreaders_t>("getxmlsupportedspescreaders");
    if (!bound.getxmlsupportedspescreaders) {
        kit::trace(kName,
                   "ERROR in load_kelpra0001_dll(), T_getxmlsupportedspescreaders getxmlsupportedspescreaders is NULL");
        return -2;
    }
    publish(g_kelpra, std::move(library), bound);
    return 0;
}
