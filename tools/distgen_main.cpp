// distgen: writes the suite's distribution disks. disk1 holds the installer
// (SETUP.EXE, METER.DLL, SETUP.INF, PROJECTS.ZVT, the shell stand-in it starts
// when no Program Manager answers) and the programs; disk2 the demo
// animations in one archive whose members use every old method.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/zip_writer.h"

namespace fs = std::filesystem;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: distgen OUTDIR --setup FILE --meter FILE --progman FILE --kinovue FILE\n"
                 "               [--idlereel FILE] [--naphook FILE --naphook-h FILE]\n"
                 "               [--lib FILE ...]\n"
                 "               --anim METHOD:NAME=FILE ...\n"
                 "METHOD: stored, shrink, reduce1..reduce4, implode4k2 .. implode8k3.\n");
}

struct Installed {
    std::string text; // the [Files] text
    std::string name; // the 8.3 name on the disk and in the destination
    int dir;          // [Dirs] number
    std::string from; // host file
};

struct Member {
    std::string method, name, from;
};

bool Copy(const std::string& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) {
        std::fprintf(stderr, "distgen: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// Text files of the disks have DOS line ends, as the installer's own did.
bool WriteText(const fs::path& path, const std::string& text) {
    std::string dos;
    for (char c : text) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    return ZipWriteFile(path.string(), std::vector<uint8_t>(dos.begin(), dos.end()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage();
        return 64;
    }
    fs::path out = argv[1];
    std::string setup, meter, progman, kinovue, idlereel, naphook, naphookHeader;
    std::vector<std::string> libs; // shared libraries the programs load from their own folder
    std::vector<Member> members;
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            Usage();
            return 64;
        }
        std::string value = argv[++i];
        if (option == "--setup")
            setup = value;
        else if (option == "--meter")
            meter = value;
        else if (option == "--progman")
            progman = value;
        else if (option == "--kinovue")
            kinovue = value;
        else if (option == "--idlereel")
            idlereel = value;
        else if (option == "--naphook")
            naphook = value;
        else if (option == "--naphook-h")
            naphookHeader = value;
        else if (option == "--lib")
            libs.push_back(value);
        else if (option == "--anim") {
            size_t colon = value.find(':'), equals = value.find('=');
            if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
                Usage();
                return 64;
            }
            members.push_back({value.substr(0, colon), value.substr(colon + 1, equals - colon - 1),
                               value.substr(equals + 1)});
        } else {
            Usage();
            return 64;
        }
    }
    if (setup.empty() || meter.empty() || progman.empty() || kinovue.empty() || members.empty()) {
        Usage();
        return 64;
    }

    std::error_code error;
    fs::remove_all(out, error);
    fs::path disk1 = out / "disk1", disk2 = out / "disk2";
    bool ok = Copy(setup, disk1 / "SETUP.EXE") && Copy(meter, disk1 / "METER.DLL") &&
              Copy(progman, disk1 / "PROGMAN.EXE");
    // The programs find their libraries in their own folder ($ORIGIN): the
    // installer's beside it, the installed programs' installed beside them.
    for (const std::string& lib : libs)
        ok = ok && Copy(lib, disk1 / fs::path(lib).filename());

    std::vector<Installed> files = {{"KINOVUE player", "KINOVUE.EXE", 1, kinovue}};
    if (!idlereel.empty())
        files.push_back({"IdleReel screen blanker", "IDLEREEL.EXE", 1, idlereel});
    if (!naphook.empty()) files.push_back({"NAPHOOK idle-hook library", "NAPHOOK.DLL", 3, naphook});
    if (!naphookHeader.empty()) files.push_back({"NAPHOOK header", "NAPHOOK.H", 3, naphookHeader});
    for (int dir : {1, 3}) {
        if ((dir == 1 && idlereel.empty()) || (dir == 3 && naphook.empty())) continue;
        for (const std::string& lib : libs)
            files.push_back(
                {"Windows stand-in library", fs::path(lib).filename().string(), dir, lib});
    }
    const char* dirNames[] = {"", "KINO", "ANIM", "NAPHOOK"};
    uint64_t bytes = 0;
    for (const Installed& file : files) {
        ok = ok && Copy(file.from, disk1 / dirNames[file.dir] / file.name);
        bytes += fs::file_size(file.from, error);
    }

    // The archive: each animation in the method named for it, dated as the
    // disks were made.
    ZipArchive archive;
    for (const Member& member : members) {
        uint16_t method = 0, flags = 0;
        std::vector<uint8_t> data;
        if (!ZipMethodByName(member.method, method, flags) || !ZipReadFile(member.from, data)) {
            std::fprintf(stderr, "distgen: cannot pack %s (%s)\n", member.from.c_str(),
                         member.method.c_str());
            return 1;
        }
        ZipEntry entry = ZipMakeEntry(member.name, data, method, flags);
        entry.dosDate = ZipDosDate(1994, 6, 1);
        entry.dosTime = ZipDosTime(12, 0, 0);
        archive.entries.push_back(entry);
        bytes += data.size();
    }
    fs::create_directories(disk2 / "ANIM", error);
    ok = ok && ZipWriteFile((disk2 / "ANIM" / "ANIMS.ZIP").string(), ZipBuildArchive(archive));
    // A plain file on the animation disk: the first file of disk 2 that is
    // missing from disk 1 brings up the disk prompt (an archive would not).
    std::string notes = "The demo animations of the KINOVUE suite, unpacked into this folder:\n\n";
    for (const Member& member : members)
        notes += "  " + member.name + "  (" + member.method + ")\n";
    notes += "\nPlay them with  KINOVUE ANIM:\\*.*  from the installed folder.\n";
    ok = ok && WriteText(disk2 / "ANIM" / "ANIMS.TXT", notes);
    bytes += notes.size() + members.size();

    // Room for everything unpacked, in K, with a little to spare.
    unsigned long spaceK = (unsigned long)((bytes + 1023) / 1024 + 64);
    if (spaceK > 65535) spaceK = 65535;
    std::string inf = "; information file of the KINOVUE suite\n"
                      "[Application]\n"
                      "AppName = KINOVUE Suite\n"
                      "DefDir = C:\\KINOVUE\n"
                      "SpaceNeeded = " +
                      std::to_string(spaceK) +
                      "\n"
                      "DefPMGroup = KINOVUE.GRP, KINOVUE Suite\n"
                      "\n"
                      "[Disks]\n"
                      "1 = KINOVUE Program Disk\n"
                      "2 = KINOVUE Animation Disk\n"
                      "\n"
                      "[Dirs]\n"
                      "1 = KINO\n"
                      "2 = ANIM\n";
    if (!naphook.empty() || !naphookHeader.empty()) inf += "3 = NAPHOOK\n";
    inf += "\n[Files]\n";
    for (const Installed& file : files)
        inf += file.text + ", " + file.name + ", " + std::to_string(file.dir) + ", 1, N\n";
    inf += "Animation notes, ANIMS.TXT, 2, 2, N\n"
           "Demo animations, ANIMS.ZIP, 2, 2, Y\n"
           "\n"
           "[PM Info]\n"
           "KINOVUE.EXE, KINOVUE\n";
    if (!idlereel.empty()) inf += "IDLEREEL.EXE, IdleReel\n";
    inf += "[End]\n";
    std::string projects = "KINO: C:\\KINOVUE\\KINO\n"
                           "ANIM: C:\\KINOVUE\\ANIM\n";
    if (!naphook.empty() || !naphookHeader.empty()) projects += "NAPHOOK: C:\\KINOVUE\\NAPHOOK\n";
    // Setup reads the project names from the disk it read last: every disk
    // carries them.
    ok = ok && WriteText(disk1 / "SETUP.INF", inf) && WriteText(disk1 / "PROJECTS.ZVT", projects) &&
         WriteText(disk2 / "PROJECTS.ZVT", projects);
    if (!ok) {
        std::fprintf(stderr, "distgen: the disks could not be written\n");
        return 1;
    }
    return 0;
}
