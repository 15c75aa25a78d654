// Where a job's work files go and what they are called: the front end's policy.
//
// A sort that does not fit in memory writes sorted strings to the work files of set 0 (one to
// nine files, string i to file i mod merge order); each merge pass reads the files of one set
// and writes the other's, until the final pass writes the output. The engine creates, opens and
// removes work files only through this object, by set (0, 1) and index (0-8), and asks it where
// the output of each pass goes. ORDAXOS2 puts them on its two work drives as OXMERGEx.DAT and
// checks the drives' space with its prompts; another front end may put them in a directory of
// its own with names of its own. The questions a place needs (a disk to mount, another drive)
// are the front end's, asked here: the prepare calls and place_output return once the place is
// agreed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/reporter.h"

class WorkPlaces {
public:
    virtual ~WorkPlaces() = default;

    // The sort phase is about to write its strings to the first files of set 0: files of
    // them, about bytes in all. Returns once there is room (ORDAXOS2 asks for another drive).
    virtual void prepare_strings(int files, int64_t bytes) = 0;

    // The merge is about to run its first pass over strings in files of set 0, about bytes in
    // all (the input's bytes read): the places of set 1 are agreed.
    virtual void prepare_merge(int files, int64_t bytes) = 0;

    // The sort phase writes the whole output from memory: bytes of it to output, whose name
    // the policy may move to another place.
    virtual void prepare_output(int64_t bytes, std::string& output) = 0;

    // The name of work file index of set, as the file calls and messages take it.
    virtual std::string name(int set, int index) const = 0;

    // Creates (or truncates) work file index of set for writing: a file private to the user.
    virtual int32_t create(int set, int index, Reporter& reporter) = 0;

    // True when work file index of set has been created by this job (or a run of it before).
    virtual bool created(int set, int index) const = 0;

    // Removes work file index of set, unless it is also one of the job's own files.
    virtual void remove(int set, int index) = 0;

    // Forgets the files of set 0 from index on: the sort phase wrote nothing to them.
    virtual void release(int set, int first_index) = 0;

    // Before a pass over strings strings with merge order order, writing set: true when this
    // pass can write the job's output (then output holds the name it is written under, which
    // the policy may have moved to another place); false when it writes set's work files.
    virtual bool place_output(int strings, int order, int set, std::string& output) = 0;

    // A pass has ended: the next one reads what it wrote.
    virtual void pass_done() = 0;
};
