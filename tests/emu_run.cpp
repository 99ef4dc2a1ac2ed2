// Runs a program against a fresh emulator: argv[1] is called with the emulator's host and port,
// and with the log and registry pointed into a temporary folder.
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "emulator.h"
#include "models.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    emu::Emulator e;
    emu::Profile p;
    p.maxPathNumber = 2;
    p.paths = {emu::Path{}, emu::Path{}};
    for (emu::Path& path : p.paths) {
        path.sys1 = 3;
        path.sysText = "N1  DEMO0101 3";   // bytes 4-17 of the system record
    }
    e.setProfile(p);
    emu::attachAllModels(e);
#ifdef _WIN32
    // The registry and the log are the machine's own here; the program runs as a child.
    std::string prog = argv[1];
    if (!prog.empty() && prog[0] == '/' && GetFileAttributesA(prog.c_str()) == INVALID_FILE_ATTRIBUTES)
        prog = "Z:" + prog;   // a host path handed over by ctest under Wine
    std::string port = std::to_string(e.port());
    std::string quoted = "\"" + prog + "\"";
    std::fflush(nullptr);
    intptr_t rc = _spawnl(_P_WAIT, prog.c_str(), quoted.c_str(), e.host().c_str(), port.c_str(), nullptr);
    return rc < 0 ? 127 : static_cast<int>(rc);
#else
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-run-XXXXXX";
    if (!mkdtemp(dir.data())) return 2;
    setenv("TELMA_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    setenv("TELMA_APPDATA", dir.c_str(), 1);
    setenv("TELMA_WINDIR", dir.c_str(), 1);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::string port = std::to_string(e.port());
        execl(argv[1], argv[1], e.host().c_str(), port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string cleanup = "rm -rf '" + dir + "'";
    (void)system(cleanup.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}
