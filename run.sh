#!/usr/bin/env bash
# Installs what is missing, builds and starts Lumivox.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
build/tools/cantor-cli/cantor-cli read PlanPipelineRequest < tools/cantor-cli/samples/plan_pipeline_request.json
