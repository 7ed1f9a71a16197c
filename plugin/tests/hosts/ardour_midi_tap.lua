ardour {
	["type"]    = "dsp",
	name        = "Lumivox test MIDI tap",
	category    = "Utility",
	license     = "GPLv2",
	author      = "Lumivox",
	description = [[The host tests' recorder: passes everything through and keeps the MIDI that reaches it, each message with the cycle it came in, in shared memory the session script reads.]]
}

-- Shared memory, as ints: [0] messages kept, [1] cycles run, [2] samples run (each written after
-- what it counts), then four ints a message: cycle, status, data 1, data 2.
local slots = 200000

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem():allocate(3 + slots * 4)
	for i = 0, 2 do self:shmem():atomic_set_int(i, 0) end
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local shm = self:shmem()
	local count = shm:atomic_get_int(0)
	local cycle = shm:atomic_get_int(1)
	local store = shm:to_int(3):array()
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib ~= ARDOUR.ChanMapping.Invalid then
		for _, e in pairs (bufs:get_midi (ib):table ()) do
			if count < slots then
				local bytes = e:buffer():array()
				local at = count * 4
				store[at + 1] = cycle
				store[at + 2] = bytes[1]
				store[at + 3] = e:size() > 1 and bytes[2] or 0
				store[at + 4] = e:size() > 2 and bytes[3] or 0
				count = count + 1
			end
		end
	end
	shm:atomic_set_int(0, count)
	shm:atomic_set_int(2, shm:atomic_get_int(2) + n_samples)
	shm:atomic_set_int(1, cycle + 1)
end
