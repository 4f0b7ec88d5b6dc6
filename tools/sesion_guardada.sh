#!/usr/bin/env bash
# Says whether the program will start signed in: exit status 0 when the
# pages' local storage in the user's data folder ($XDG_DATA_HOME, else
# ~/.local/share) holds a stored session, 1 when it does not or cannot be
# read. The web engine keeps that storage in a SQLite file of the program's
# data folder (named after the program's identifier), whose latest writes may
# still stand in its write-ahead log: the file and its log are read from a
# copy, so that the engine's own files are never touched.
set -uo pipefail

datos=${XDG_DATA_HOME:-$HOME/.local/share}/local.sedeta.quib.windows/localstorage
command -v sqlite3 >/dev/null || exit 1
copia=$(mktemp -d) || exit 1
trap 'rm -rf "$copia"' EXIT
shopt -s nullglob
for archivo in "$datos"/*.localstorage; do
  rm -f "$copia"/*
  cp "$archivo" "$copia/almacen" 2>/dev/null || continue
  [[ -f $archivo-wal ]] && cp "$archivo-wal" "$copia/almacen-wal"
  n=$(sqlite3 "$copia/almacen" "select count(*) from ItemTable where key = 'tembrel.sesion'" 2>/dev/null) || continue
  [[ $n == 1 ]] && exit 0
done
exit 1
