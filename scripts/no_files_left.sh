#!/usr/bin/env bash
# Runs the whole test suite in shuffled order from an empty working directory
# and fails when any test left a file or folder there: the station names
# every file in its own folder, never relative to the working directory.
# Usage: no_files_left.sh TEST_BINARY [REPEAT]
set -u
binary=$1
repeat=${2:-1}
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$binary" --gtest_shuffle --gtest_repeat="$repeat" --gtest_brief=1) || {
    echo "the suite failed in $work"
    exit 1
}
left=$(ls -A "$work")
if [ -n "$left" ]; then
    echo "files left in the working directory:"
    echo "$left"
    exit 1
fi
echo "no file left in the working directory"
