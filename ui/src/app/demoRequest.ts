// The first screen's Generate button sends the project's sample request (a short melody with the
// settings the interface sends by default) with a fresh seed.
import sample from "../../../tools/cantor-cli/samples/plan_pipeline_request.json";

export function demoGenerationRequest(seed: number): Record<string, unknown> {
  return { ...(sample as Record<string, unknown>), seed };
}
