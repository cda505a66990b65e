import { useEffect, useId, useRef, useState, type FormEvent } from "react";

import type { Say } from "../announcer";
import { commands, type SessionView } from "../bindings";
import { SystemSymbol } from "../standing/SystemSymbol";
import { standingSentence, type Words } from "./words";

// The main window's sign-in form. The login is passed through the native side's normalisation
// on every change, and the normalised login is what is sent; the password is sent as typed and
// the field is emptied at once.
export function SignInForm({
  words,
  view,
  say,
  signIn,
  uploadsWaiting = false,
}: {
  words: Words;
  view: SessionView;
  say: Say;
  signIn: (login: string, password: string) => void;
  uploadsWaiting?: boolean;
}) {
  const loginId = useId();
  const passwordId = useId();
  const hintId = useId();
  const showId = useId();
  const [login, setLogin] = useState("");
  const [normalized, setNormalized] = useState("");
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const asked = useRef(0);
  const passwordField = useRef<HTMLInputElement>(null);
  const busy = view.busy;

  // Showing the password ends whenever the window loses focus.
  useEffect(() => {
    const hide = () => setShown(false);
    window.addEventListener("blur", hide);
    return () => window.removeEventListener("blur", hide);
  }, []);

  const changeLogin = (raw: string) => {
    setLogin(raw);
    const ask = ++asked.current;
    commands.normalizeLogin(raw).then(
      (answer) => {
        if (ask === asked.current) setNormalized(answer);
      },
      () => {},
    );
  };

  const canSubmit = normalized !== "" && password !== "" && !busy;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit) return;
    const typed = password;
    setPassword("");
    setShown(false);
    say("Signing in");
    signIn(normalized, typed);
  };

  const toggleShown = (show: boolean) => {
    const field = passwordField.current;
    const start = field?.selectionStart ?? null;
    const end = field?.selectionEnd ?? null;
    setShown(show);
    // Keep the focus and the selection in the password field.
    requestAnimationFrame(() => {
      if (!field) return;
      field.focus();
      if (start !== null && end !== null) field.setSelectionRange(start, end);
    });
  };

  const sentence = standingSentence(view.standing, words);
  return (
    <form className="door" onSubmit={submit} aria-labelledby={`${loginId}-heading`}>
      <h1 id={`${loginId}-heading`}>Sign in</h1>
      <p className="lede">{`Use the ${words.provider} login you use on the web.`}</p>
      {sentence ? <p className={sentence.fault ? "message fault" : "message notice"}>{sentence.text}</p> : null}
      <div className="field">
        <label htmlFor={loginId}>{`Your ${words.provider} login`}</label>
        <input
          id={loginId}
          type="text"
          autoComplete="username"
          autoCapitalize="none"
          autoCorrect="off"
          spellCheck={false}
          autoFocus
          disabled={busy}
          value={login}
          aria-describedby={hintId}
          onChange={(event) => changeLogin(event.currentTarget.value)}
        />
        <p className="hint" id={hintId}>
          The same one you sign in to the website with.
        </p>
      </div>
      <div className="field">
        <label htmlFor={passwordId}>{`Your ${words.provider} password`}</label>
        <input
          id={passwordId}
          ref={passwordField}
          type={shown ? "text" : "password"}
          autoComplete="current-password"
          disabled={busy}
          value={password}
          aria-describedby={`${hintId}-password`}
          onChange={(event) => setPassword(event.currentTarget.value)}
        />
        <p className="hint" id={`${hintId}-password`}>
          The same one you sign in to the website with.
        </p>
        <label className="check" htmlFor={showId}>
          <input
            id={showId}
            type="checkbox"
            checked={shown}
            disabled={busy}
            onChange={(event) => toggleShown(event.currentTarget.checked)}
          />
          Show password
        </label>
      </div>
      <button type="submit" className="primary" disabled={!canSubmit}>
        {busy ? "Signing in…" : "Sign in"}
      </button>
      {uploadsWaiting ? (
        <p className="message notice">
          <SystemSymbol name="pause.circle" />
          Uploads are paused until you sign in.
        </p>
      ) : null}
    </form>
  );
}

// The screen shown while an expired token is renewed.
export function RenewingDoor({ words, label }: { words: Words; label: string }) {
  return (
    <div className="door waiting">
      <h1>Signing back in</h1>
      <p className="lede">{`Renewing this ${words.device}'s access as ${label}. Your password is not needed.`}</p>
      <div className="spinner" role="progressbar" aria-label="Signing back in" />
    </div>
  );
}
