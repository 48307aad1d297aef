// Runs the cases of the transfer model (support/transfer_model.h) against
// the built plug-in on the simulated host: sets the host up as each round
// says, calls the handler as the host does (again from inside the boxes
// where the round says so), and holds every host call against the model as
// it comes: its ordinal, arguments and texts, each address by where it
// points (the records lent for one transfer in one place each, on the
// handler's frame, apart from one another; the settings read's rooms in the
// image, each with an inaccessible page behind it), the records the plug-in
// lends left as the host left them, then each handler call's result or the
// exception that ended the round, and the caller's stack and registers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "support/transfer_model.h"

class LoadedPlugin;

class ModelRunner {
public:
    // The plug-in at pluginPath (empty: the built one). roomPlacesChecked:
    // whether the settings read's rooms must lie in the image, guarded; a
    // build whose rooms lie elsewhere is then held to everything else.
    explicit ModelRunner(std::string pluginPath = {}, bool roomPlacesChecked = true);
    ~ModelRunner();
    ModelRunner(const ModelRunner &) = delete;
    ModelRunner &operator=(const ModelRunner &) = delete;

    const ModelEnvironment &Environment() const { return environment_; }
    // Runs the case that the model drew; answers the first difference
    // between the model and what the host saw, with both sides listed, or
    // empty. list: print both sides whatever.
    std::string Run(const ModelCase &model, bool list);

    // What the rounds run so far did, as the model drew them.
    struct Counts {
        uint64_t rounds = 0, lines = 0, nestedCalls = 0, reports = 0, emptyEntries = 0, roomOverruns = 0;
    };
    const Counts &Ran() const { return ran_; }
    std::string RanText() const;  // the counts in a line

    struct Load;

private:
    std::string RunRound(const ModelRound &round, bool list, std::string &listing);

    std::string pluginPath_;
    bool roomPlacesChecked_;
    ModelEnvironment environment_;
    std::unique_ptr<Load> load_;  // the plug-in as loaded now: the cases' shared load, or a case's own
    void *vectored_ = nullptr;
    Counts ran_;
};
