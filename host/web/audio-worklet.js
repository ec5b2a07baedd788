// audio-worklet.js -- the page's audio device: plays the card's samples that the page posts, and asks for the next period as it plays one.
//
// It asks for two periods at its start and one more after each period it has played, so
// that two periods are on their way or waiting while the main thread is busy with the
// machine. Runs in the browser's audio thread; the page answers on the main thread.
'use strict';

class GrottoOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.period = options.processorOptions.period;
    this.blocks = [];    // Float32Arrays from the page, oldest first
    this.offset = 0;     // samples of blocks[0] played
    this.played = 0;     // samples played since the last request
    this.port.onmessage = (e) => this.blocks.push(e.data);
    this.port.postMessage(this.period);
    this.port.postMessage(this.period);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.blocks.length) {
      const block = this.blocks[0];
      const n = Math.min(out.length - i, block.length - this.offset);
      out.set(block.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      if (this.offset === block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    out.fill(0, i);  // nothing came in time: silence
    this.played += out.length;
    while (this.played >= this.period) {
      this.played -= this.period;
      this.port.postMessage(this.period);
    }
    return true;
  }
}

registerProcessor('grotto-output', GrottoOutput);
