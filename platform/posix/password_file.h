// The home folder of a user as the password file itself gives it, read
// without the name service: what the program linked statically uses when
// HOME is unset or empty, since a static C library cannot load the name
// service modules of the machine it runs on.
#pragma once

#include <sys/types.h>

#include <string>

namespace runlatch {

// The home folder (the sixth field) of the first entry of the password
// file at `path` whose user number (the third field) is `user`; empty when
// the file cannot be read or holds no such entry. Entries of the old NIS
// forms (+name, -name) name no user of their own and are passed over.
std::string home_in_password_file(const char* path, uid_t user);

}  // namespace runlatch
