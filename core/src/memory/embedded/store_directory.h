// Where an embedded store lives on disk: what a path holds, and the creation of a database there.
//
// A path is classified once (`classify_path`) and each opener acts on the classification; the
// engine (engine.h) is only ever opened on a directory.
//
// Creation never deletes or replaces what its creator did not make:
// - where nothing exists at the path, the database is built in a temporary directory beside it,
//   whose name the path fixes ("{parent}/.{name}.creating"; a name longer than 64 bytes is replaced
//   by the 16 hexadecimal digits of its XXH64, so that the temporary name stays short), and renamed
//   to the path once the database is whole, never over anything that appeared there in the
//   meantime; creators of one path take turns at that name under its lock;
// - an existing empty directory is created into in place: it keeps its inode, owner, group and
//   permission bits, and the permissions of its parent do not matter (a mount point works).
// Every directory a creator fills carries the creation marker (`kCreationMarker`) from before the
// engine writes there until the database is whole, and is locked (flock) by its creator while it
// lives; the marker of a creation beside the path names the path's last component. The directory
// at a path's temporary name that no live creator holds and that is empty, or holds a marker naming
// the path and nothing but the engine's own files, is an abandoned creation: it is removed by the
// next creation at the path (which fails, naming it, where the caller may not remove it) and by
// every opening of the store there. Nothing else is removed: not
// a directory of other files, not another path's creation, and never a store (a store holds no
// marker, or, renamed into place by a creator killed before it removed the marker, one naming the
// store's own name). Openings and creations look beside the path at that one name only, never
// listing the parent (temporary directories of earlier versions, "{parent}/.{name}.creating-" and
// six characters, are left as they are). An existing directory whose in-place creation was
// abandoned the same way is cleared by the next in-place creation (its directory kept) and refused
// by openers that do not create.
#pragma once

#include <functional>
#include <string>

#include "base/hv_error.h"
#include "memory/embedded/engine.h"

namespace morvenal::memory::embedded {

// The file a creator writes in the directory it fills, before the engine writes there, and removes
// once the database is whole.
inline constexpr char kCreationMarker[] = ".morvenal-creation";

// What a path holds, as far as a store is concerned.
enum class PathHolds {
  kNothing,            // no entry at the path
  kFile,               // an entry that is not a directory (a link that leads nowhere included)
  kEmptyDirectory,     // a directory without entries
  kStore,              // a directory holding the engine's CURRENT file and no unfinished creation
  kAbandonedCreation,  // a directory created into in place by a creator that died before it finished
  kCreation,           // a directory that a live creator is creating into
  kOther,              // anything else: a directory of other files, one that cannot be listed
};

// Classifies the path (links followed). Reads only: nothing at the path is changed. A directory
// that is not plainly a store is looked at under its lock, so that a live creator in place is seen
// as kCreation and never halfway (its files without its marker) as kOther; the lock is held only
// while the directory is listed.
PathHolds classify_path(const std::string& path);

// Internal "rocksdb open: IO error: `{path}' exists but is not a directory": the engine's failure
// for a path that exists and is not a directory, made here rather than by asking the engine, which
// would make a directory at the path should the entry have gone in the meantime.
hv::HvError not_a_directory(const std::string& path);

// Creates a database at a path that `classify_path` found to hold nothing, an empty directory or an
// abandoned creation (or a live creation, which is waited for): `fill` writes its first cells, the
// engine is closed (its files synced), and the database appears at the path whole (renamed there
// from beside it, or, in an existing directory, once the creation marker is gone). A path held to
// be a file fails with `not_a_directory`. Answers false, having left nothing of its own, when the
// path does not hold (or no longer holds) what creation needs (another creator's store, a user's
// file, a directory that appeared meanwhile): the caller classifies it again. A creation in place
// waits for a live creator of the same directory first, as `settle_store_directory` does. Failures
// leave nothing of the creator's behind (an existing directory is left empty) and name the path as
// given, never a temporary directory: those of `fill`; Internal "rocksdb open: " and the engine's
// or the file system's text (an empty path or a missing parent: the engine's text when it makes a
// database directory there, "rocksdb open: IO error: ...: No such file or directory"; a name longer
// than the file system takes, before anything is built: "rocksdb open: IO error: While renaming a
// new database to {path}: File name too long"); a temporary name holding what no creator of the
// path left: "rocksdb open: IO error: While creating a database at {path}: its temporary directory
// {temporary} holds something else"; one holding what a killed creator of the path left that the
// caller may not remove (another user's, in a shared directory), which stays: "... its temporary
// directory {temporary} cannot be cleared: " and the system's reason; a live creator of the path
// holding the temporary directory for over a minute: as `settle_store_directory` says; in a child
// forked after an engine was opened, `forked_child_error` before anything is touched.
hv::Result<bool> create_db_atomically(const std::string& path, PathHolds holds,
                                      const std::function<hv::Status(Engine&)>& fill);

// Removes the abandoned creation at the path's temporary name (see above), looking at that name
// only. Failures are ignored: what cannot be opened, locked or removed stays.
void remove_abandoned_beside(const std::string& path);

// Readies a store directory to be opened: waits for a live creator of the directory to finish, and
// removes a creation marker that a creator killed after its database was renamed into place left.
// A creator that holds the directory for over a minute fails the wait: Internal "rocksdb open: IO
// error: While waiting for the creator of {path}: another process holds its lock" (so does a
// creation in place waiting for it). Every such wait asks the calling thread's interruption check
// (base/interruption.h) at least every 20 ms, and ends with `interruption_error` when it answers
// true, having changed nothing.
hv::Status settle_store_directory(const std::string& path);

// Removes the creation marker that a creator in place left when it died from a directory that
// also held other files (classified kOther) and in which the caller has since made a whole store,
// so that openers open it. Its lock is taken first, waited for as in `settle_store_directory`.
// Failures: Internal "rocksdb open: IO error: While creating a database in {path}: " or "While
// fsync {path}: " and the file system's text.
hv::Status remove_abandoned_marker(const std::string& path);

// Fails when the caller may not list (read) or enter the directory at the path, as the engine's
// open fails there: Internal "rocksdb open: IO error: " and the engine's text, which ends with the
// file system's "Permission denied" (for a directory that may be entered but not listed: "While
// open directory: {path}: Permission denied", whatever the engine would find in it by name).
// Anything else at the path (a directory the caller may read and enter, nothing, a file) passes.
hv::Status refuse_unreadable(const std::string& path);

}  // namespace morvenal::memory::embedded
