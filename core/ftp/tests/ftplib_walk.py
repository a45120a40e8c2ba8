"""Walks an FTP server's tree with Python's ftplib and checks it against the
local folder the account's home is in.

Usage: ftplib_walk.py HOST PORT USER PASSWORD LOCAL_HOME

Every folder is listed with LIST (UNIX-style lines: kind in column 1, name
from column 56) and every file downloaded in binary type; names, folders and
SHA-256 sums must match the local tree. Then one file goes up with STOR and
one text comes down in ASCII type. Prints "walked N files in M folders" and
exits 0 when everything matched, 1 otherwise.
"""
import ftplib
import hashlib
import os
import sys


def local_tree(root):
    files, folders = {}, {"/"}
    for folder, dirs, names in os.walk(root):
        rel = "/" + os.path.relpath(folder, root).replace(os.sep, "/").lstrip("./")
        rel = rel if rel.endswith("/") else rel + "/"
        folders.update(rel + d + "/" for d in dirs)
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                files[rel + name] = hashlib.sha256(f.read()).hexdigest()
    return files, folders


def remote_tree(ftp):
    files, folders, pending = {}, {"/"}, ["/"]
    while pending:
        folder = pending.pop()
        ftp.cwd(folder)
        lines = []
        ftp.retrlines("LIST", lines.append)
        for line in lines:
            kind, name = line[0], line[55:]
            if name in (".", ".."):
                continue
            if kind == "d":
                folders.add(folder + name + "/")
                pending.append(folder + name + "/")
            else:
                digest = hashlib.sha256()
                ftp.retrbinary("RETR " + name, digest.update)
                files[folder + name] = digest.hexdigest()
    return files, folders


def main():
    host, port, user, password, home = sys.argv[1:6]
    ok = True
    ftp = ftplib.FTP()
    ftp.connect(host, int(port), timeout=30)
    ftp.login(user, password)

    remote_files, remote_folders = remote_tree(ftp)
    local_files, local_folders = local_tree(home)
    if remote_files != local_files or remote_folders != local_folders:
        print("trees differ:", remote_files, remote_folders, local_files, local_folders)
        ok = False

    ftp.cwd("/")
    names = ftp.nlst()
    if ".." not in names or "." in names:
        print("name list:", names)
        ok = False

    payload = bytes(range(256)) * 1000
    ftp.cwd("/docs")
    ftp.storbinary("STOR uploaded.bin", iter_blocks(payload))
    with open(os.path.join(home, "docs", "uploaded.bin"), "rb") as f:
        if f.read() != payload:
            print("upload differs")
            ok = False

    lines = []
    ftp.cwd("/")
    ftp.retrlines("RETR readme.txt", lines.append)
    if lines != ["hello", "world"]:
        print("ASCII lines:", lines)
        ok = False
    ftp.quit()

    print("walked %d files in %d folders" % (len(remote_files), len(remote_folders)))
    return 0 if ok else 1


class iter_blocks:
    """A file-like reader over bytes, for storbinary."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def read(self, size):
        block = self.data[self.pos:self.pos + size]
        self.pos += len(block)
        return block


if __name__ == "__main__":
    sys.exit(main())
