#!/bin/sh
# Installs what the sandbox needs on a fresh Debian machine (run as root):
# cdrskin writes the simulated discs, xorriso makes test images, util-linux
# gives flock and su. Safe to run again.
set -e
missing=
for tool in cdrskin xorriso flock; do
	command -v "$tool" >/dev/null 2>&1 || missing=yes
done
[ -z "$missing" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq cdrskin xorriso util-linux
