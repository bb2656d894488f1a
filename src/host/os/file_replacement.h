// A file saved whole in place of another: the new content is written under a unique name
// beside the file it replaces and takes that file's name only once it is complete and
// safe on disk. Until then the old file stays as it was.
//
// What the user set up around the file is kept: a symbolic link stays a link and the file
// it points to is replaced; the new file gets the old one's mode, and its owner and group
// as far as this user may give them. A file that the user may not write is not replaced.
//
// Where a new file cannot take the old one's place, the old file is written in place
// instead (opened, emptied, written and synced, as DOS saves a file): when the folder
// takes no new name from this user but the file may be written (a shared folder, a file
// handed to this user), when the folder is sticky and the file another user's (the
// rename would be refused), and when the file has more than one name (a hard link would
// keep the old data). Then the old content is gone from the start: a save that fails
// midway leaves the file short.
#pragma once

#include <string>
#include <sys/types.h>

namespace host {

class FileReplacement {
public:
    // Starts replacing the file at path (or making it, where there is none). False, with
    // errno set, when it cannot be: a directory or a device of that name, a file without
    // write permission, a folder in which no file can be made and no file to write in
    // place, a read-only file system.
    bool begin(const std::string& path);
    int fd() const { return fd_; }
    // Makes the new file safe and puts it in the old one's place; false, with errno set,
    // when that failed, and then the old file is as it was (written in place: as far as
    // the writes got). The descriptor is closed either way.
    bool commit();
    // Gives the new file up: the old file stays (written in place: as far as the writes
    // got).
    void abandon();
    // The file is written in place, not replaced.
    bool inPlace() const { return inPlace_; }

    const std::string& target() const { return target_; }
    const std::string& tempPath() const { return temp_; }

private:
    bool openInPlace();

    int fd_ = -1;
    bool inPlace_ = false;
    std::string target_;  // the file replaced, with every symbolic link followed
    std::string temp_;
    bool hadTarget_ = false;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace host
