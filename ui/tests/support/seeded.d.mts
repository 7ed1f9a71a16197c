// Numbers in 0..1 from `seed`, the same sequence on every machine.
export function seeded(seed: number): () => number;
