/*  ci_examples.pl: the shell commands of the CI examples of docs/ci.md.

    Usage: swipl ci_examples.pl -- github|gitlab FILE.yml [validate]

    Writes the commands that the example runs after installing robdd-ground,
    one shell script: for the GitHub workflow, the run: of each step but the
    install step, then a check that the file the upload-sarif step names was
    written; for the GitLab job, its script: lines, in one shell as GitLab
    runs them. With validate, only the step that validates the SARIF
    (GitHub), so that it can be run on a broken log too.
*/
:- use_module(library(yaml)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, [Kind, File|Rest]),
    yaml_read(File, Doc),
    commands(Kind, Doc, Rest, Lines),
    forall(member(L, Lines), format("~w~n", [L])).

commands(github, Doc, Rest, Lines) :-
    get_dict(jobs, Doc, Jobs),
    get_dict(modes, Jobs, Job),
    get_dict(steps, Job, Steps),
    (   Rest == [validate]
    ->  findall(R, ( member(S, Steps), get_dict(name, S, "Validate the SARIF"), get_dict(run, S, R) ), Lines)
    ;   findall(R, ( member(S, Steps), get_dict(run, S, R),
                     \+ get_dict(name, S, "Install robdd-ground") ), Runs),
        findall(C, ( member(S, Steps), get_dict(uses, S, U), sub_string(U, 0, _, _, "github/codeql-action/upload-sarif"),
                     get_dict(with, S, W), get_dict(sarif_file, W, F), format(string(C), "test -s '~w'", [F]) ), Uploads),
        Uploads = [_],
        append(Runs, Uploads, Lines)
    ).
commands(gitlab, Doc, [], Lines) :-
    get_dict('robdd-ground', Doc, Job),
    get_dict(script, Job, Lines).
