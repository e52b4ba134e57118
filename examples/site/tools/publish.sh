#!/bin/sh
# Packs the site into harbour-lights.zip beside it, ready to upload.
set -eu
cd "$(dirname "$0")/.."
exec quillon pack . ../harbour-lights.zip --exclude 'tools/*'
