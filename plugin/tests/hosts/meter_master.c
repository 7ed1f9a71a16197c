/* A JACK timebase master with a meter of its own (jack_transport has no meter command), and a
 * recorder of the MIDI that reaches its input, each event at the transport frame it came in at.
 * Commands on standard input, one a line:
 *   meter N D      N beats of 1/D a bar
 *   tempo BPM      beats (of 1/D) a minute; while rolling the change holds from the next cycle
 *   locate FRAME   play   stop   quit
 *   until FRAME    waits until the rolling transport has passed FRAME
 *   relocate FRAME moves the rolling transport to FRAME and waits until it rolls on from there
 *   loop START END while rolling, moves to START each time a cycle reaches END; loop 0 0 ends it
 *   wrapped N      waits until the loop has moved back N times since it was set
 *   cycles N       waits for N cycles, rolling or not
 *   mark TEXT      writes the line itself after what was recorded so far
 *   record always  records the MIDI also while the transport stands
 *   send S D1 D2   sends the three hex bytes from its output at the next cycle's first frame,
 *                  recorded as what reaches its input is
 *   at FRAME S D1 D2  sends the three hex bytes at the rolling transport's frame FRAME (at once
 *                  when it is past), recorded so; given in the order of their frames, and
 *                  returning at once, so that a test can lay out thousands of notes to the frame
 *   timebase off   gives up being the timebase master: the transport goes on with no musical
 *                  position (as JACK's transport does with none); timebase on takes it again
 *   careless on    reads the frame rate from the position JACK hands the timebase callback, as a
 *                  careless master does: a relocation's has none, so the bars and beats of that
 *                  cycle are not numbers (each int32 field then holds INT32_MIN); careless off
 *                  takes the server's rate again
 * locate, stop and mark return once the transport's cycles have shown them done (the position
 * there, the transport standing, two cycles more for what the clients sent meanwhile), so the
 * next command finds them done however late a busy machine runs the cycles.
 * Standard output: "tempo FRAME BPM" for each tempo change the transport passed, and one line per
 * MIDI event recorded while rolling: "FRAME STATUS DATA1 DATA2" in hex bytes.
 * Usage: meter_master CLIENT_NAME */
#define _DEFAULT_SOURCE  /* usleep */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_client_t* client;
static jack_port_t* input;
static jack_port_t* output;
static jack_ringbuffer_t* recorded;
static jack_ringbuffer_t* to_send;  /* three bytes a message */
static jack_ringbuffer_t* scheduled;  /* struct timed, in the order of their frames */
static _Atomic double wanted_bpm = 120;
static _Atomic int wanted_num = 4, wanted_den = 4;
static _Atomic int record_standing = 0;
static _Atomic int careless = 0;
static jack_nframes_t server_rate = 48000;
static _Atomic jack_nframes_t loop_start = 0, loop_end = 0;
static _Atomic unsigned long wraps = 0;
static int wrap_asked = 0; /* process thread only: the move back is asked for and not yet seen */
/* What the last process cycle saw: cycles counted, the transport's frame, whether it rolled. */
static _Atomic unsigned long cycles = 0;
static _Atomic jack_nframes_t cycle_frame = 0;
static _Atomic int cycle_rolling = 0;

/* The beat the transport stood at when the tempo last changed, and that frame: the beats of a
 * later frame count on from there at the new tempo. Timebase thread only. */
static double anchor_beats = 0, anchor_frame = 0, bpm_now = 0;

struct timed {
  jack_nframes_t frame;
  unsigned char bytes[3];
};

struct event {
  jack_nframes_t frame;
  unsigned char bytes[3];  /* a status 0: a tempo change, to bpm */
  double bpm;
};

/* A whole number as an int32 field, INT32_MIN when it is none (as x86 converts it). */
static int32_t int32_of(double value) {
  return isfinite(value) && value >= INT32_MIN && value <= INT32_MAX ? (int32_t)value : INT32_MIN;
}

static void timebase(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* pos, int new_pos, void* arg) {
  (void)state, (void)frames, (void)arg;
  const double bpm = atomic_load(&wanted_bpm);
  const int num = atomic_load(&wanted_num), den = atomic_load(&wanted_den);
  const double rate = atomic_load(&careless) ? (double)pos->frame_rate : (double)server_rate;
  if (new_pos || bpm_now == 0) {
    anchor_frame = pos->frame;
    anchor_beats = pos->frame / rate * bpm / 60.0;
    bpm_now = bpm;
  } else if (bpm != bpm_now) {
    anchor_beats += (pos->frame - anchor_frame) / rate * bpm_now / 60.0;
    anchor_frame = pos->frame;
    bpm_now = bpm;
    const struct event e = {pos->frame, {0, 0, 0}, bpm};
    if (jack_ringbuffer_write_space(recorded) >= sizeof e) jack_ringbuffer_write(recorded, (const char*)&e, sizeof e);
  }
  const double beats = anchor_beats + (pos->frame - anchor_frame) / rate * bpm_now / 60.0;
  const double bar = floor(beats / num);
  const double in_bar = beats - bar * num;
  pos->valid = JackPositionBBT;
  pos->bar = int32_of(bar) + 1;
  pos->beat = int32_of(floor(in_bar)) + 1;
  /* Fine ticks: hosts read the beat from whole ticks, and 1,920 a beat would put a position sent
   * after a tempo change up to 11 frames early. */
  pos->ticks_per_beat = 1920000;
  pos->tick = int32_of(floor((in_bar - floor(in_bar)) * 1920000));
  pos->bar_start_tick = bar * num * 1920000;
  pos->beats_per_bar = (float)num;
  pos->beat_type = (float)den;
  pos->beats_per_minute = bpm_now;
}

static int process(jack_nframes_t frames, void* arg) {
  (void)arg;
  jack_position_t pos;
  const int rolling = jack_transport_query(client, &pos) == JackTransportRolling;
  atomic_store(&cycle_frame, pos.frame);
  atomic_store(&cycle_rolling, rolling);
  void* out = jack_port_get_buffer(output, frames);
  jack_midi_clear_buffer(out);
  unsigned char message[3];
  while (jack_ringbuffer_read_space(to_send) >= sizeof message) {
    jack_ringbuffer_read(to_send, (char*)message, sizeof message);
    jack_midi_event_write(out, 0, message, sizeof message);
    /* Recorded as what reaches the input is. */
    if (!rolling && !atomic_load(&record_standing)) continue;
    const struct event e = {pos.frame, {message[0], message[1], message[2]}, 0};
    if (jack_ringbuffer_write_space(recorded) >= sizeof e) jack_ringbuffer_write(recorded, (const char*)&e, sizeof e);
  }
  struct timed t;
  while (rolling && jack_ringbuffer_peek(scheduled, (char*)&t, sizeof t) == sizeof t && t.frame < pos.frame + frames) {
    jack_ringbuffer_read_advance(scheduled, sizeof t);
    const jack_nframes_t offset = t.frame > pos.frame ? t.frame - pos.frame : 0;
    jack_midi_event_write(out, offset, t.bytes, sizeof t.bytes);
    const struct event e = {pos.frame + offset, {t.bytes[0], t.bytes[1], t.bytes[2]}, 0};
    if (jack_ringbuffer_write_space(recorded) >= sizeof e) jack_ringbuffer_write(recorded, (const char*)&e, sizeof e);
  }
  void* buffer = jack_port_get_buffer(input, frames);
  const jack_nframes_t count = jack_midi_get_event_count(buffer);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t m;
    if (jack_midi_event_get(&m, buffer, i) != 0 || m.size < 1) continue;
    if (!rolling && !atomic_load(&record_standing)) continue;
    const struct event e = {pos.frame + m.time, {m.buffer[0], m.size > 1 ? m.buffer[1] : 0, m.size > 2 ? m.buffer[2] : 0}, 0};
    if (jack_ringbuffer_write_space(recorded) >= sizeof e) jack_ringbuffer_write(recorded, (const char*)&e, sizeof e);
  }
  const jack_nframes_t end = atomic_load(&loop_end);
  if (rolling && end > 0 && pos.frame + frames >= end) {
    if (!wrap_asked) jack_transport_locate(client, atomic_load(&loop_start));
    wrap_asked = 1;
  } else if (wrap_asked && rolling) {
    wrap_asked = 0;
    atomic_fetch_add(&wraps, 1);
  }
  atomic_fetch_add(&cycles, 1);
  return 0;
}

enum wanted { CYCLES, AT_FRAME, PAST_FRAME, STANDING, ROLLING_FROM, WRAPPED };

/* Waits until the cycles show what is wanted: `value` more whole cycles (the one running now may
 * have begun before the call), the transport standing at frame `value`, rolling past it, or
 * standing. A minute at most, so that a server that no longer runs cycles cannot hold the test. */
static void wait_until(enum wanted what, unsigned long value) {
  const unsigned long cycles_then = atomic_load(&cycles);
  for (int i = 0; i < 60000; ++i) {
    const unsigned long seen = atomic_load(&cycles);
    const jack_nframes_t f = atomic_load(&cycle_frame);
    const int rolling = atomic_load(&cycle_rolling);
    if ((what == CYCLES && seen > cycles_then + value) ||
        (seen > cycles_then && ((what == AT_FRAME && !rolling && f == value) ||
                                (what == PAST_FRAME && rolling && f >= value) || (what == STANDING && !rolling) ||
                                (what == ROLLING_FROM && rolling && f >= value && f < value + 2048) ||
                                (what == WRAPPED && atomic_load(&wraps) >= value)))) {
      return;
    }
    usleep(1000);
  }
  fprintf(stderr, "meter_master: the transport did not get there in a minute\n");
}

static void drain(void) {
  struct event e;
  while (jack_ringbuffer_read_space(recorded) >= sizeof e) {
    jack_ringbuffer_read(recorded, (char*)&e, sizeof e);
    if (e.bytes[0] == 0) {
      printf("tempo %u %.17g\n", e.frame, e.bpm);
    } else {
      printf("%u %02x %02x %02x\n", e.frame, e.bytes[0], e.bytes[1], e.bytes[2]);
    }
  }
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  client = jack_client_open(argv[1], JackNoStartServer, NULL);
  if (client == NULL) return 1;
  server_rate = jack_get_sample_rate(client);
  recorded = jack_ringbuffer_create(1 << 20);
  to_send = jack_ringbuffer_create(1 << 12);
  scheduled = jack_ringbuffer_create(1 << 20);
  input = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  output = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (input == NULL || output == NULL || jack_set_process_callback(client, process, NULL) != 0 ||
      jack_set_timebase_callback(client, 0, timebase, NULL) != 0 || jack_activate(client) != 0) {
    return 1;
  }
  char line[128];
  while (fgets(line, sizeof line, stdin) != NULL) {
    double value = 0;
    int num = 0, den = 0;
    unsigned int bytes[3];
    if (sscanf(line, "at %lf %x %x %x", &value, &bytes[0], &bytes[1], &bytes[2]) == 4 && value >= 0) {
      const struct timed t = {(jack_nframes_t)value, {(unsigned char)bytes[0], (unsigned char)bytes[1], (unsigned char)bytes[2]}};
      if (jack_ringbuffer_write_space(scheduled) >= sizeof t) jack_ringbuffer_write(scheduled, (const char*)&t, sizeof t);
      continue;
    } else if (sscanf(line, "meter %d %d", &num, &den) == 2 && num > 0 && den > 0) {
      atomic_store(&wanted_num, num);
      atomic_store(&wanted_den, den);
    } else if (sscanf(line, "tempo %lf", &value) == 1 && value > 0) {
      atomic_store(&wanted_bpm, value);
    } else if (sscanf(line, "locate %lf", &value) == 1 && value >= 0) {
      jack_transport_locate(client, (jack_nframes_t)value);
      wait_until(AT_FRAME, (unsigned long)value);
    } else if (sscanf(line, "relocate %lf", &value) == 1 && value >= 0) {
      jack_transport_locate(client, (jack_nframes_t)value);
      wait_until(ROLLING_FROM, (unsigned long)value);
    } else if (sscanf(line, "loop %d %d", &num, &den) == 2 && num >= 0 && den >= 0) {
      atomic_store(&loop_start, (jack_nframes_t)num);
      atomic_store(&loop_end, (jack_nframes_t)den);
      atomic_store(&wraps, 0);
    } else if (sscanf(line, "wrapped %lf", &value) == 1 && value >= 0) {
      wait_until(WRAPPED, (unsigned long)value);
    } else if (sscanf(line, "cycles %lf", &value) == 1 && value >= 0) {
      wait_until(CYCLES, (unsigned long)value);
    } else if (sscanf(line, "until %lf", &value) == 1 && value >= 0) {
      wait_until(PAST_FRAME, (unsigned long)value);
    } else if (strncmp(line, "play", 4) == 0) {
      jack_transport_start(client);
    } else if (strncmp(line, "stop", 4) == 0) {
      jack_transport_stop(client);
      wait_until(STANDING, 0);
      wait_until(CYCLES, 2);
    } else if (strncmp(line, "mark ", 5) == 0) {
      wait_until(CYCLES, 2);
      drain();
      fputs(line, stdout);
    } else if (sscanf(line, "send %x %x %x", &bytes[0], &bytes[1], &bytes[2]) == 3) {
      const unsigned char message[3] = {(unsigned char)bytes[0], (unsigned char)bytes[1], (unsigned char)bytes[2]};
      if (jack_ringbuffer_write_space(to_send) >= sizeof message) jack_ringbuffer_write(to_send, (const char*)message, sizeof message);
      wait_until(CYCLES, 1);
    } else if (strncmp(line, "timebase off", 12) == 0) {
      jack_release_timebase(client);
    } else if (strncmp(line, "timebase on", 11) == 0) {
      jack_set_timebase_callback(client, 0, timebase, NULL);
    } else if (strncmp(line, "careless on", 11) == 0) {
      atomic_store(&careless, 1);
    } else if (strncmp(line, "careless off", 12) == 0) {
      atomic_store(&careless, 0);
    } else if (strncmp(line, "record always", 13) == 0) {
      atomic_store(&record_standing, 1);
    } else if (strncmp(line, "quit", 4) == 0) {
      break;
    }
    drain();
  }
  wait_until(CYCLES, 2);
  drain();
  jack_client_close(client);
  return 0;
}
