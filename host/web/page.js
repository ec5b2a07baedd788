// page.js -- the page around the web host: loading, the picture, keys, Web Audio, caves and messages.
//
// Every flight runs in a fresh instance of the module (one compiled WebAssembly module
// shared by all), with the default data in /data and a cave of the user's in /cave,
// laid over the default data file by file.
// ?ticks=N&shot=T runs in virtual time, as grotto --headless does, and puts the frame
// at tick T into <img id="shot"> as a PNG data URL.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const context2d = screen.getContext('2d');
  const params = new URLSearchParams(location.search);
  const DATA_FILES = ['scene1.rgb', 'scene1.shd', 'scene1.ft', 'scene1.f3d', 'scene1.ct', 'scene1.c3d',
                      'little.fnt', 'gtheme01.dm'];
  const AUDIO_PERIOD = 1024;  // samples per script-processor callback

  // KeyboardEvent.code -> USB usage (SDL's scancode), for the keys the set-1 table knows.
  const USAGES = (() => {
    const u = {};
    'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').forEach((c, i) => { u['Key' + c] = 4 + i; });
    '1234567890'.split('').forEach((c, i) => { u['Digit' + c] = 30 + i; });
    Object.assign(u, {
      Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
      BracketRight: 48, Backslash: 49, IntlHash: 50, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54,
      Period: 55, Slash: 56, CapsLock: 57, ScrollLock: 71, Insert: 73, Home: 74, PageUp: 75, Delete: 76,
      End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
      NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88,
      Numpad1: 89, Numpad2: 90, Numpad3: 91, Numpad4: 92, Numpad5: 93, Numpad6: 94, Numpad7: 95,
      Numpad8: 96, Numpad9: 97, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101,
      ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227, ControlRight: 228, ShiftRight: 229,
      AltRight: 230, MetaRight: 231,
    });
    for (let f = 1; f <= 12; ++f) u['F' + f] = 57 + f;
    return u;
  })();

  // What the tests and a curious user can read.
  const state = {
    // firstFrameMs: page time of the first frame in the program's graphics mode;
    // audioQueued: samples waiting for the audio device (-1 before sound starts).
    stats: { framesPerSecond: 0, busyMsPerFrame: 0, audioQueued: -1, audioUnderruns: 0, firstFrameMs: null, loadMs: null },
    flights: 0,       // flights started
    runMs: null,      // how long the last flight ran, in ms of the page's clock
    running: false,
    audio: 'off',     // off (no gesture yet), on, none (no audio device)
    audioPeak: () => 0,
  };
  window.grotto = state;

  function message(text, isError) {
    const m = $('message');
    m.textContent = text;
    m.className = isError ? 'error' : '';
  }
  function appendConsole(text) {
    const c = $('console');
    c.textContent += text;
    c.scrollTop = c.scrollHeight;
  }

  // --- The picture -------------------------------------------------------------------------
  const image = context2d.createImageData(320, 400);
  // A frame scanned out; `graphics` once the program's mode is on (text shows black).
  function present(rgba, width, height, graphics) {
    if (width !== image.width || height !== image.height) return;
    image.data.set(rgba);
    context2d.putImageData(image, 0, 0);
    if (graphics && state.stats.firstFrameMs === null) state.stats.firstFrameMs = Math.round(performance.now());
  }
  function shot(rgba, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const c = canvas.getContext('2d');
    const data = c.createImageData(width, height);
    data.data.set(rgba);
    c.putImageData(data, 0, 0);
    $('shot').src = canvas.toDataURL('image/png');
  }
  let lastStats = 0;
  function stats(busyMsPerFrame, framesShown, audioQueued, audioUnderruns) {
    const now = performance.now();
    const seconds = lastStats ? (now - lastStats) / 1000 : 1;
    lastStats = now;
    Object.assign(state.stats, { framesPerSecond: framesShown / seconds, busyMsPerFrame, audioQueued, audioUnderruns });
    $('status').textContent = `${state.stats.framesPerSecond.toFixed(0)} frames/s, ` +
      `${busyMsPerFrame.toFixed(2)} ms of main thread per frame` +
      (state.stats.firstFrameMs !== null ? `, first frame at ${state.stats.firstFrameMs} ms` : '');
  }

  // --- Sound ---------------------------------------------------------------------------------
  let audio = null;  // { context, node, analyser, buffer }
  let current = null;  // { module, done }
  function makeAudioContext() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) {
      noAudio('this browser has no Web Audio');
      return;
    }
    try {
      audio = { context: new AudioContextClass() };
    } catch (e) {
      noAudio(e.message);
    }
  }
  function noAudio(why) {
    audio = null;
    state.audio = 'none';
    message(`No audio device (${why}): grotto runs silent, as a PC without a sound card.`);
  }
  // The first click or key: browsers let sound start only after a gesture.
  function startAudio() {
    if (!audio || audio.node) return;
    const ctx = audio.context;
    audio.node = ctx.createScriptProcessor(AUDIO_PERIOD, 0, 1);
    audio.analyser = ctx.createAnalyser();
    audio.node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      const m = current && current.module;
      if (!m || !audio.buffer || audio.buffer.module !== m) {
        out.fill(0);
        return;
      }
      m._grotto_audio_pull(audio.buffer.pointer, out.length);
      out.set(m.HEAPF32.subarray(audio.buffer.pointer >> 2, (audio.buffer.pointer >> 2) + out.length));
    };
    audio.node.connect(audio.analyser);
    audio.analyser.connect(ctx.destination);
    ctx.resume().then(() => {
      state.audio = 'on';
      if (current) openAudio(current.module);
    }, (e) => noAudio(e.message));
    state.audioPeak = () => {
      const samples = new Float32Array(audio.analyser.fftSize);
      audio.analyser.getFloatTimeDomainData(samples);
      return samples.reduce((peak, s) => Math.max(peak, Math.abs(s)), 0);
    };
  }
  function openAudio(m) {
    if (!audio || state.audio !== 'on') return;
    m._grotto_audio_open(audio.context.sampleRate, AUDIO_PERIOD);
    audio.buffer = { module: m, pointer: m._malloc(AUDIO_PERIOD * 4) };
  }

  // --- Instances and flights ---------------------------------------------------------------
  let compiled = null;  // the WebAssembly.Module
  const defaults = new Map();  // data file name -> bytes
  let loadProblem = '';        // which default data files could not be fetched

  async function newInstance() {
    const page = {
      present, shot, stats,
      console: appendConsole,
      yield: (untilAnimationFrame, wakeUp) => {
        if (untilAnimationFrame) requestAnimationFrame(() => wakeUp());
        else setTimeout(wakeUp, 0);
      },
    };
    const m = await GrottoModule({
      grottoPage: page,
      print: (t) => appendConsole(t + '\n'),
      printErr: (t) => console.warn(t),
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance));
        return {};
      },
    });
    m.FS.mkdir('/data');
    for (const [name, bytes] of defaults) m.FS.writeFile('/data/' + name, bytes);
    return m;
  }

  // Stops the flight running (if any) and flies in `dir` of instance `m`.
  async function fly(m, dir) {
    if (current) {
      current.module._grotto_stop();
      await current.done;
    }
    const virtual = params.has('ticks') || params.has('shot');
    const shotTick = params.has('shot') ? Number(params.get('shot')) : -1;
    const ticks = virtual ? Number(params.get('ticks') || (shotTick + 60)) : -1;
    $('console').textContent = '';
    const flight = { module: m };
    current = flight;
    state.flights += 1;
    state.running = true;
    openAudio(m);
    const started = performance.now();
    flight.done = m.ccall('grotto_run', 'number', ['string', 'string', 'number', 'number', 'number'],
                          [dir, '/data', ticks, shotTick, state.audio === 'none' ? 0 : 1], { async: true })
      .then((status) => {
        if (current === flight) {
          state.running = false;
          state.runMs = Math.round(performance.now() - started);
        }
        if (status >= 0 && current === flight) {
          state.exitStatus = status;
          const ended = `The flight has ended (exit status ${status}). Choose a cave to fly again.`;
          message(loadProblem && status !== 0 ? `${loadProblem}\n${ended}` : ended, status !== 0);
        }
        return status;
      }, (e) => {
        if (current === flight) state.running = false;
        message(`The program stopped: ${e}`, true);
      });
  }

  // Runs a tool in a fresh instance; flies there if it made the cave, else shows its message
  // and the flight going on keeps going.
  async function flyNewCave(runTool) {
    const m = await newInstance();
    const status = runTool(m);
    if (status !== 0) {
      message(m.UTF8ToString(m._grotto_tool_messages()).trim() || `the tool failed (status ${status})`, true);
      return false;
    }
    message('');
    await fly(m, '/cave');
    return true;
  }

  function makeCave(seed) {
    return flyNewCave((m) => m.ccall('grotto_make_cave', 'number', ['number', 'string'], [seed >>> 0, '/cave']));
  }

  // PNG colour type from the header (0 and 4 are grey), or -1 when it is not a PNG.
  function pngColourType(bytes) {
    const signature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];
    if (bytes.length < 26 || signature.some((b, i) => bytes[i] !== b)) return -1;
    return bytes[25];
  }

  // A height map and a colour map, in either order: the grey image is the height map.
  async function importCave(files) {
    if (files.length !== 2) {
      message(`Drop two PNG files, a height map (grey) and a colour map; got ${files.length}.`, true);
      return false;
    }
    const loaded = await Promise.all(files.map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
    const grey = (f) => [0, 4].includes(pngColourType(f.bytes));
    if (!grey(loaded[0]) && grey(loaded[1])) loaded.reverse();
    if (loaded[0].name === loaded[1].name) loaded[1].name = '2-' + loaded[1].name;
    return flyNewCave((m) => {
      m.FS.mkdir('/upload');
      for (const f of loaded) m.FS.writeFile('/upload/' + f.name, f.bytes);
      m.FS.chdir('/upload');
      return m.ccall('grotto_import_cave', 'number', ['string', 'string', 'string'],
                     [loaded[0].name, loaded[1].name, '/cave']);
    });
  }

  // --- Keys and gestures -----------------------------------------------------------------------
  function key(e, down) {
    const usage = USAGES[e.code];
    if (usage === undefined || !current) return;
    e.preventDefault();
    current.module._grotto_key(usage, down ? 1 : 0);
  }
  function releaseKeys() {
    if (current) current.module._grotto_release_keys();
  }
  screen.addEventListener('keydown', (e) => { startAudio(); key(e, true); });
  screen.addEventListener('keyup', (e) => key(e, false));
  screen.addEventListener('blur', releaseKeys);
  window.addEventListener('blur', releaseKeys);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseKeys(); });
  screen.addEventListener('pointerdown', () => { startAudio(); screen.focus(); });

  $('fullscreen').addEventListener('click', () => {
    const stage = $('stage');
    (stage.requestFullscreen ? stage.requestFullscreen() : Promise.reject(new Error('not supported')))
      .then(() => screen.focus(), (e) => message(`Fullscreen: ${e.message}`, true));
  });
  $('default-cave').addEventListener('click', async () => {
    startAudio();
    message('');
    await fly(await newInstance(), '/data');
    screen.focus();
  });
  $('make-cave').addEventListener('click', async () => {
    startAudio();
    const seed = Number($('seed').value);
    if (!Number.isInteger(seed) || seed < 0 || seed > 4294967295) {
      message('The seed is a whole number from 0 to 4294967295.', true);
      return;
    }
    if (await makeCave(seed)) screen.focus();
  });
  function filesChosen() {
    const h = $('height-file').files[0], c = $('colour-file').files[0];
    if (h && c) importCave([h, c]).then((ok) => { if (ok) screen.focus(); });
  }
  $('height-file').addEventListener('change', filesChosen);
  $('colour-file').addEventListener('change', filesChosen);
  document.addEventListener('dragover', (e) => { e.preventDefault(); $('stage').classList.add('dropping'); });
  document.addEventListener('dragleave', () => $('stage').classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    $('stage').classList.remove('dropping');
    startAudio();
    importCave([...e.dataTransfer.files]).then((ok) => { if (ok) screen.focus(); });
  });

  // --- Start ---------------------------------------------------------------------------------
  async function loadDefaults() {
    const failed = [];
    await Promise.all(DATA_FILES.map(async (name) => {
      try {
        const response = await fetch('data/' + name);
        if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`.trim());
        defaults.set(name, new Uint8Array(await response.arrayBuffer()));
      } catch (e) {
        failed.push(`data/${name} (${e.message})`);
      }
    }));
    if (failed.length) {
      loadProblem = `A data file failed to load: ${failed.join(', ')}. The program says below what it misses.`;
      message(loadProblem, true);
    }
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error(`${src} failed to load`));
      document.head.appendChild(s);
    });
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      message('This browser has no WebAssembly: grotto cannot run here.', true);
      return;
    }
    try {
      const wasm = fetch('grotto.wasm').then((r) => {
        if (!r.ok) throw new Error(`grotto.wasm failed to load (HTTP ${r.status})`);
        return r.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes));
      await Promise.all([loadScript('grotto.js'), loadDefaults(), wasm.then((m) => { compiled = m; })]);
    } catch (e) {
      message(`grotto cannot start: ${e.message}`, true);
      return;
    }
    state.stats.loadMs = Math.round(performance.now());
    if (!(params.has('ticks') || params.has('shot'))) makeAudioContext();
    await fly(await newInstance(), '/data');
  }
  start();
})();
