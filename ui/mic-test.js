// The microphone test: the chosen microphone, processed as voice processes it, measured for a
// level meter and, with "Hear yourself", played back a moment later through the chosen output.
// It needs no voice room, so it works wherever the microphone can be opened.
import { MIC_PROCESSING, rms } from './voice-core.js';

const METER_SAMPLES = 512;
// Long enough to hear oneself apart from one's own voice, short enough to follow.
const ECHO_SECONDS = 0.3;

export class MicTest {
  constructor() {
    this.stream = null;
    this.ctx = null;
    this.meter = null;
    this.echo = null;
    this.buf = new Float32Array(METER_SAMPLES);
    this.stopped = false;
  }

  // Opens the microphone `micId` (empty: the system default); fails as getUserMedia fails, or
  // when stop() came first.
  async start(micId, outputId) {
    try {
      await this.open(micId, outputId);
    } catch (error) {
      this.stop();
      throw error;
    }
  }

  async open(micId, outputId) {
    const audio = micId ? { ...MIC_PROCESSING, deviceId: micId } : { ...MIC_PROCESSING };
    const stream = await navigator.mediaDevices.getUserMedia({ audio });
    this.stream = stream;
    this.stopIfStopped();
    this.ctx = new AudioContext();
    await this.ctx.resume();
    this.stopIfStopped();
    const source = this.ctx.createMediaStreamSource(stream);
    this.meter = this.ctx.createAnalyser();
    this.meter.fftSize = METER_SAMPLES;
    this.echo = this.ctx.createDelay(1);
    this.echo.delayTime.value = ECHO_SECONDS;
    source.connect(this.meter);
    source.connect(this.echo);
    await this.setOutput(outputId);
  }

  stopIfStopped() {
    if (this.stopped) throw new Error('the microphone test was stopped');
  }

  // The level of the newest samples, as a root mean square.
  level() {
    if (!this.meter) return 0;
    this.meter.getFloatTimeDomainData(this.buf);
    return rms(this.buf);
  }

  // Plays the microphone back (delayed) or stops playing it.
  hear(on) {
    if (!this.echo) return;
    this.echo.disconnect();
    if (on) this.echo.connect(this.ctx.destination);
  }

  // Sends the playback to the output `outputId` (empty: the system default), where the web view
  // can; an output that fails to take it leaves the sound where it was.
  async setOutput(outputId) {
    if (typeof this.ctx?.setSinkId !== 'function') return;
    await this.ctx.setSinkId(outputId ?? '').catch(() => {});
  }

  // Lets the microphone go; the test cannot be started again.
  stop() {
    this.stopped = true;
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.ctx?.close().catch(() => {});
    this.stream = null;
    this.ctx = null;
    this.meter = null;
    this.echo = null;
  }
}
