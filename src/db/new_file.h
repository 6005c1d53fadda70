// The platform's making of a new database: the seam's calls for it, which
// each platform's SysCalls takes from this class (sys.h says what each
// platform does), and their steps. One file per platform. put_in_place and
// discard take each step through the file's own seam (NewFile::steps), and
// take one that is interrupted again.
#pragma once

#include "db/sys.h"

class PlatformCalls : public SysCalls {
  public:
    int lstat(const char *path, PathInfo &info) override;
    int create_unnamed(NewFile &made, int mode) override;
    int create_named(NewFile &made, int mode) override;
    int put_in_place(NewFile &made, const char *path, bool replace) override;
    int sync_directory(const char *dir) override;
    int discard(NewFile &made) override;
    int unlink_file(const char *path) override;
#ifndef _WIN32
    int link_by_proc(int fd, const char *path) override;
    int link_by_descriptor(int fd, const char *path) override;
    int hard_link(const char *from, const char *to) override;
    int rename_file(const char *from, const char *to) override;
#endif

  protected:
    ~PlatformCalls() = default;
};
